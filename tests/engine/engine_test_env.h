#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "http_test_server.h"
#include "recording_programs.h"
#include "services/screenshot_upload.h"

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

    static int countLines(const LogCapture &log, const QString &prefix);

    static constexpr const char *settingsPath = "/quorvel/api/settings";
    static constexpr const char *settingsCheckPath = "/quorvel/api/settings/check";

private:
    QTemporaryDir m_home;
    std::unique_ptr<HttpTestServer> m_server;
    RecordingPrograms m_programs;
    QByteArray m_savedHome, m_savedConfig, m_savedData;
};

// The screenshot requests the engine handed to the queue while this lives, as the engine's
// captureQueued signal told them.
class QueuedCaptures
{
public:
    QueuedCaptures();
    const QList<ScreenshotUpload> &uploads() const { return m_uploads; }
    const QStringList &modes() const { return m_modes; }
    int count() const { return int(m_uploads.size()); }
    // Capture times as whole seconds after `origin`.
    QList<qint64> offsets(const QDateTime &origin) const;
    void clear();

private:
    QObject m_context;
    QList<ScreenshotUpload> m_uploads;
    QStringList m_modes;
};

// Stops whatever session the shared engine runs and lets every timer of it run out, so the next
// test starts from an idle engine.
void stopEngineSession();
