#pragma once

#include <QObject>

#include <optional>

class ClockTimer;
class TrackingEngine;

// Keeps the dock entry showing the running session (when the worker chose it): the bar fills
// through the screenshot interval, the count tells the screenshots kept for the server.
class TaskbarTimer : public QObject
{
    Q_OBJECT
public:
    explicit TaskbarTimer(TrackingEngine *engine, QObject *parent = nullptr);

    // 0..1 through the interval since the session's last capture (or its start); none while
    // no session counts time.
    std::optional<double> intervalProgress() const;

private:
    void update();

    TrackingEngine *m_engine;
    ClockTimer *m_tick;
    qint64 m_intervalStartMs = 0; // monotonic
    bool m_shown = false;
};
