/*
 * Keeps a status-notifier tray item in step with the tracking engine. refresh rebuilds the tooltip
 * and menu entries from the engine's state on each engine signal, on each change of host
 * visibility, and once a second while the clock runs. Menu clicks come back as entry ids through
 * onTriggered, and activating the icon raises the window. The item's shown state is passed to the
 * window manager, whose hiddenToTray signal triggers a notification only the first time, guarded
 * by a flag in the preferences store.
 */
#include "utils/tray_icon.h"

#include "common/clock.h"
#include "platform/app_icon.h"
#include "platform/dbus_menu.h"
#include "platform/preferences_store.h"
#include "platform/status_notifier_item.h"
#include "platform/window_manager.h"
#include "services/tracking_engine.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace {

// Set once the worker was told that closing the window keeps the session running.
const QString kNoticeShownKey = QStringLiteral("tray_notice_shown");

// Task and project give "task (project)", or whichever one is non-empty. For example, "Design" and
// "Site" give "Design (Site)", an empty task gives "Site", and both empty give an empty line.
QString taskLine(const TrackingEngine &engine)
{
    const QString task = engine.currentTaskName().value_or(QString());
    const QString project = engine.currentProjectName().value_or(QString());
    if (task.isEmpty())
        return project;
    return project.isEmpty() ? task : task + QStringLiteral(" (") + project + QLatin1Char(')');
}

} // namespace

// The theme icon name is passed only when AppIcon::isInstalled accepts the application's
// directory; otherwise the name is empty and the item has only AppIcon::windowIcon() to show.
TrayIcon::TrayIcon(TrackingEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_item(new StatusNotifierItem(QStringLiteral("quorvel"),
                                    AppIcon::isInstalled(QCoreApplication::applicationDirPath()) ? AppIcon::themeName()
                                                                                                 : QString(),
                                    AppIcon::windowIcon(), this))
    , m_tick(new ClockTimer(this))
{
    m_tick->setInterval(1s);
    connect(m_tick, &ClockTimer::timeout, this, &TrayIcon::refresh);
    connect(engine, &TrackingEngine::isTimerRunningChanged, this, &TrayIcon::refresh);
    connect(engine, &TrackingEngine::isTimerPausedChanged, this, &TrayIcon::refresh);
    connect(engine, &TrackingEngine::currentTaskChanged, this, &TrayIcon::refresh);
    // Tells the window manager whether hiding to the tray is possible now. The refresh then starts
    // or stops the clock tick, since ticking depends on isShown.
    connect(m_item, &StatusNotifierItem::shownChanged, this, [this](bool shown) {
        WindowManager::instance().setTrayAvailable(shown);
        refresh();
    });
    connect(m_item, &StatusNotifierItem::activated, this, [] { WindowManager::instance().restoreAndRaise(); });
    connect(m_item->menu(), &DBusMenu::triggered, this, &TrayIcon::onTriggered);
    connect(&WindowManager::instance(), &WindowManager::hiddenToTray, this, &TrayIcon::onHiddenToTray);
    // Fills the tooltip and menu before any engine signal arrives.
    refresh();
}

void TrayIcon::refresh()
{
    const bool running = m_engine->isTimerRunning();
    const bool paused = m_engine->isTimerPaused();
    // The entries are rebuilt whole on each refresh. Open is always present; the session entry and
    // the task line appear only while a session runs. The task line passes false where the others
    // pass true, and onTriggered gives TaskEntry no action.
    QList<DBusMenu::Entry> entries{{OpenEntry, tr("Open Quorvel"), true}};
    QString body = tr("No timer running");
    if (running) {
        const QString clock = TrackingEngine::clockText(m_engine->elapsedTime());
        // While paused, the clock text stays at the engine's elapsed time and the tick is stopped,
        // so "Paused at" shows a fixed value.
        body = taskLine(*m_engine) + QLatin1Char('\n') + (paused ? tr("Paused at %1").arg(clock) : clock);
        entries.append({SessionEntry, paused ? tr("Resume") : tr("Stop"), true});
        entries.append({TaskEntry, taskLine(*m_engine), false});
    }
    m_item->setToolTip(QStringLiteral("Quorvel"), body);
    m_item->menu()->setEntries(entries);
    // The clock moves only while a host shows it and the session counts time.
    const bool ticking = running && !paused && m_item->isShown();
    if (ticking && !m_tick->isActive())
        m_tick->start();
    else if (!ticking)
        m_tick->stop();
}

void TrayIcon::onTriggered(int entry)
{
    if (entry == OpenEntry) {
        WindowManager::instance().restoreAndRaise();
    } else if (entry == SessionEntry && m_engine->isTimerRunning()) {
        if (m_engine->isTimerPaused())
            m_engine->requestResumeTimer();
        else
            m_engine->requestStopTimer();
    }
}

void TrayIcon::onHiddenToTray()
{
    PreferencesStore &store = PreferencesStore::instance();
    // The flag is set before the notification is sent, so the notice is given once per preferences
    // store even if showing it fails.
    if (store.value(kNoticeShownKey).toBool())
        return;
    store.setValue(kNoticeShownKey, true);
    const QString body = m_engine->isTimerRunning()
                             ? tr("Tracking continues, screenshots included. Open Quorvel or stop the timer from the tray icon.")
                             : tr("Quorvel keeps running. Open it again from the tray icon.");
    // The notification task runs on its own; its result is ignored.
    QCoro::connect(m_engine->showNotification(tr("Quorvel is in the tray"), body), this, [] {});
}
