#include "engine_test_env.h"

#include "common/clock.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/notification_background_service.h"

#include <QJsonDocument>

using namespace std::chrono_literals;

EngineTestEnv::EngineTestEnv(const QJsonObject &settings)
    : m_savedHome(qgetenv("HOME")), m_savedConfig(qgetenv("XDG_CONFIG_HOME")), m_savedData(qgetenv("XDG_DATA_HOME"))
{
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/.local/share")).toUtf8());
    PreferencesStore::instance().reload();
    m_server = std::make_unique<HttpTestServer>();
    setPreference(QStringLiteral("base_url"), m_server->baseUrl());
    setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
    setPreference(QStringLiteral("api_key"), QStringLiteral("engine-test-key"));
    setSettings(settings);
    for (const char *program : {"notify-send", "paplay", "canberra-gtk-play"})
        m_programs.add(QString::fromLatin1(program));
    m_programs.prependToPath();
}

EngineTestEnv::~EngineTestEnv()
{
    m_server.reset();
    qputenv("HOME", m_savedHome);
    qputenv("XDG_CONFIG_HOME", m_savedConfig);
    qputenv("XDG_DATA_HOME", m_savedData);
    PreferencesStore::instance().reload();
}

void EngineTestEnv::setSettings(const QJsonObject &settings)
{
    m_server->setReply(QString::fromLatin1(settingsPath),
                       HttpTestServer::json(QJsonDocument(settings).toJson(QJsonDocument::Compact)));
}

void EngineTestEnv::setPreference(const QString &key, const QVariant &value)
{
    PreferencesStore::instance().setValue(key, value);
}

QList<qint64> EngineTestEnv::captureOffsets(const LogCapture &log, const QDateTime &origin)
{
    const QString prefix = QStringLiteral("Queueing screenshot at: ");
    QList<qint64> offsets;
    for (const QString &line : log.lines()) {
        if (!line.startsWith(prefix))
            continue;
        // "yyyy-MM-dd hh:mm:ss.zzzzzz": milliseconds are enough here.
        const QString text = line.mid(prefix.size()).left(23);
        const QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        offsets.append(origin.msecsTo(at) / 1000);
    }
    return offsets;
}

int EngineTestEnv::countLines(const LogCapture &log, const QString &prefix)
{
    int n = 0;
    for (const QString &line : log.lines())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

void stopEngineSession()
{
    NotificationBackgroundService *engine = NotificationBackgroundService::instance();
    if (engine->isTimerRunning())
        awaitTask(engine->stopTimer());
    if (Clock::isVirtual())
        Clock::advance(20s); // the 10-second first shot of a short session
}
