#include "engine_test_env.h"

#include "common/clock.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/tracking_engine.h"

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

QueuedCaptures::QueuedCaptures()
{
    QObject::connect(TrackingEngine::instance(), &TrackingEngine::captureQueued, &m_context,
                     [this](const ScreenshotUpload &upload, const QString &mode) {
                         m_uploads.append(upload);
                         m_modes.append(mode);
                     });
}

QList<qint64> QueuedCaptures::offsets(const QDateTime &origin) const
{
    QList<qint64> offsets;
    for (const ScreenshotUpload &upload : m_uploads)
        offsets.append(upload.timeCaptured - origin.toSecsSinceEpoch());
    return offsets;
}

void QueuedCaptures::clear()
{
    m_uploads.clear();
    m_modes.clear();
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
    TrackingEngine *engine = TrackingEngine::instance();
    if (engine->isTimerRunning())
        awaitTask(engine->stopTimer());
    if (Clock::isVirtual())
        Clock::advance(20s); // the 10-second first shot of a short session
}
