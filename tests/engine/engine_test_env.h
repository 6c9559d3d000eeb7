#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "http_test_server.h"
#include "recording_programs.h"

class LogCapture;

// Surroundings of one engine test: a private HOME (config and data directories), a signed-in
// session against a scripted HTTP server that answers the settings calls, recording stand-ins for
// notify-send and the sound players first on PATH, and virtual time starting at `start`.
class EngineTestEnv
{
public:
    explicit EngineTestEnv(const QJsonObject &settings = {});
    ~EngineTestEnv();

    HttpTestServer &server() { return *m_server; }
    RecordingPrograms &programs() { return m_programs; }
    QString home() const { return m_home.path(); }
    void setSettings(const QJsonObject &settings);
    void setPreference(const QString &key, const QVariant &value);

    // Times of the screenshot requests queued since `since`, read from the engine's
    // "Queueing screenshot at: ..." lines, as offsets from `origin`.
    static QList<qint64> captureOffsets(const LogCapture &log, const QDateTime &origin);
    static int countLines(const LogCapture &log, const QString &prefix);

    static constexpr const char *settingsPath = "/quorvel/api/settings";
    static constexpr const char *settingsCheckPath = "/quorvel/api/settings/check";

private:
    QTemporaryDir m_home;
    std::unique_ptr<HttpTestServer> m_server;
    RecordingPrograms m_programs;
    QByteArray m_savedHome, m_savedConfig, m_savedData;
};

// Stops whatever session the shared engine runs and lets every timer of it run out, so the next
// test starts from an idle engine.
void stopEngineSession();
