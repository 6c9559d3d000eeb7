#pragma once

#include <QObject>

class ClockTimer;
class StatusNotifierItem;
class TrackingEngine;

// The tray icon of a running program: the session's task and clock in its tooltip, a menu to
// open the window, stop or resume the session. While a tray host shows it, closing the window
// hides it to the tray (the first time with a notice that tracking goes on).
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(TrackingEngine *engine, QObject *parent = nullptr);

    const StatusNotifierItem &item() const { return *m_item; }

    enum MenuEntry { OpenEntry = 1, SessionEntry, TaskEntry };

private:
    void refresh();
    void onTriggered(int entry);
    void onHiddenToTray();

    TrackingEngine *m_engine;
    StatusNotifierItem *m_item;
    ClockTimer *m_tick;
};
