#include "services/notification_sender.h"

#include "common/clock.h"
#include "common/json_text.h"
#include "common/log.h"
#include "platform/app_icon.h"
#include "platform/desktop_notifier.h"
#include "platform/process_runner.h"
#include "platform/window_manager.h"
#include "utils/user_preferences.h"

namespace {

// The theme's "quorvel" when installed, the bundled file beside the executable otherwise.
QString iconPath()
{
    return AppIcon::notificationIcon();
}

// What notify-send gets when no notification service answers on the bus.
QStringList notifySendArguments(const QString &urgency, bool silent, const QString &title, const QString &text)
{
    QStringList args{QStringLiteral("--urgency=") + urgency, QStringLiteral("--app-name=Quorvel"),
                     QStringLiteral("--icon=") + iconPath(), QStringLiteral("--expire-time=5000"),
                     QStringLiteral("--hint=int:transient:1")};
    if (silent)
        args << QStringLiteral("--hint=string:sound-name:silent") << QStringLiteral("--hint=int:suppress-sound:1")
             << QStringLiteral("--hint=string:suppress-sound:1") << QStringLiteral("--hint=string:sound-file:")
             << QStringLiteral("--hint=bool:sound-enabled:false");
    args << title << text;
    return args;
}

// The popup of a paused session, and the resumed notice that replaces it. Time-based ids stay
// below 100000.
constexpr int pauseNoticeId = 100000;
const QString resumeAction = QStringLiteral("resume");

} // namespace

NotificationSender::NotificationSender(QObject *parent) : QObject(parent), m_notifier(&DesktopNotifier::instance())
{
    connect(m_notifier, &DesktopNotifier::actionInvoked, this, [this](int id, const QString &key) {
        if (id == pauseNoticeId && key == resumeAction)
            emit resumeRequested();
    });
}

QCoro::Task<> NotificationSender::initialize()
{
    QString error;
    const bool ok = m_notifier->initialize(
        tr("Open Quorvel"),
        [](std::optional<QString> payload) {
            logLine(lcEngine, QStringLiteral("Notification clicked: ") + payload.value_or(QStringLiteral("null")));
            WindowManager::instance().restoreAndRaise();
        },
        &error);
    if (ok)
        logLine(lcEngine, QStringLiteral("Notification client initialized successfully"));
    else
        logLine(lcEngine, QStringLiteral("Error initializing notifications: ") + error);
    co_return;
}

void NotificationSender::post(QString title, QString body, std::optional<QString> subtitle)
{
    QCoro::connect(show(std::move(title), std::move(body), std::move(subtitle)), this, [] {});
}

void NotificationSender::postReplacing(int id, QString title, QString body)
{
    QCoro::connect(show(Notice{id, std::move(title), std::move(body)}), this, [] {});
}

void NotificationSender::postPaused(QString title, QString body, QString subtitle)
{
    QCoro::connect(show(Notice{pauseNoticeId, std::move(title), std::move(body), std::move(subtitle), true}), this, [] {});
}

// The notice is made before the co_await: g++ 12 mishandles a braced temporary inside one.
QCoro::Task<> NotificationSender::showResumed(QString title, QString body, QString subtitle)
{
    Notice notice{pauseNoticeId, std::move(title), std::move(body), std::move(subtitle)};
    co_await show(std::move(notice));
}

QCoro::Task<> NotificationSender::show(QString title, QString body, std::optional<QString> subtitle)
{
    Notice notice{int(Clock::currentMSecsSinceEpoch() % 100000), std::move(title), std::move(body), std::move(subtitle)};
    co_await show(std::move(notice));
}

QCoro::Task<> NotificationSender::show(Notice notice)
{
    const QString &title = notice.title;
    const QString &body = notice.body;
    const std::optional<QString> &subtitle = notice.subtitle;
    const bool enabled = co_await UserPreferences::notificationsEnabled();
    if (!enabled) {
        logLine(lcEngine, QStringLiteral("Notifications disabled by user preference"));
        co_return;
    }
    const QString text = subtitle ? *subtitle + QLatin1Char('\n') + body : body;
    const bool lowUrgency = title.toLower().contains(QLatin1String("tracking"))
                            && body.toLower().contains(QLatin1String("limited"));
    const bool silent = co_await UserPreferences::soundEnabled();

    DesktopNotifier::Notification n;
    n.id = notice.id;
    n.appName = QStringLiteral("Quorvel");
    n.title = title;
    n.text = text;
    n.iconPath = iconPath();
    n.urgency = lowUrgency ? DesktopNotifier::Urgency::low : DesktopNotifier::Urgency::normal;
    n.expireTimeoutMs = 5000;
    n.transient = true;
    n.silent = silent;
    if (notice.offersResume) {
        // The worker was away: the notice waits for them, with the way back on it.
        n.expireTimeoutMs = 0;
        n.transient = false;
        n.actions = {{resumeAction, tr("Resume")}};
    }
    const DesktopNotifier::Outcome outcome = co_await m_notifier->show(n);
    if (!outcome.shown && !outcome.serviceMissing) {
        logLine(lcEngine, QStringLiteral("Failed to show notification: ") + outcome.error);
        co_return;
    }

    bool failed = false;
    if (!outcome.shown) {
        const ProcessRunner::Result sent = co_await ProcessRunner::run(
            QStringLiteral("notify-send"),
            notifySendArguments(lowUrgency ? QStringLiteral("low") : QStringLiteral("normal"), silent, title, text));
        if (!sent.started) {
            logLine(lcEngine, QStringLiteral("notify-send or sound error: ") + sent.error);
            failed = true;
        }
    }
    if (!failed) {
        logLine(lcEngine, QStringLiteral("Silent Mode enabled: %1, playSound param: true, Will play sound: %2")
                    .arg(formatLogValue(QVariant(silent)), formatLogValue(QVariant(!silent))));
        if (!silent) {
            logLine(lcEngine, QStringLiteral("Playing notification sound via paplay"));
            const QStringList soundFile{QStringLiteral("/usr/share/sounds/freedesktop/stereo/message.oga")};
            const ProcessRunner::Result played = co_await ProcessRunner::run(QStringLiteral("paplay"), soundFile);
            if (!played.started) {
                logLine(lcEngine, QStringLiteral("notify-send or sound error: ") + played.error);
                failed = true;
            }
        }
    }
    if (failed) {
        const bool stillSilent = co_await UserPreferences::soundEnabled();
        if (!stillSilent) {
            const QStringList eventSound{QStringLiteral("-i"), QStringLiteral("message")};
            const ProcessRunner::Result played = co_await ProcessRunner::run(QStringLiteral("canberra-gtk-play"), eventSound);
            if (!played.started)
                logLine(lcEngine, QStringLiteral("canberra-gtk-play error: ") + played.error);
        }
    }
    logLine(lcEngine, QStringLiteral("Notification shown: %1 - %2").arg(title, text));
}
