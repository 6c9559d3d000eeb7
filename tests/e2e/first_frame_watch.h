#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>

// Watches an X server for the first frame a program draws into its top-level window: every new
// window gets a damage record, and the first damage that leaves a window of that process with
// drawn content (more than a plain background) is the first frame. Start watching before the
// program starts.
class FirstFrameWatch
{
public:
    struct Times
    {
        qint64 mappedMs = -1; // the window became viewable
        qint64 drawnMs = -1;  // its first drawn content arrived
    };

    explicit FirstFrameWatch(const QString &display);
    ~FirstFrameWatch();
    FirstFrameWatch(const FirstFrameWatch &) = delete;
    FirstFrameWatch &operator=(const FirstFrameWatch &) = delete;

    bool isValid() const;
    // Times since `started`, for the windows of process `pid`; drawnMs stays -1 on time-out.
    Times wait(qint64 pid, const QElapsedTimer &started, int timeoutMs);
    // After wait(): every rectangle the program draws into that window during `ms`, in window
    // coordinates, and the window's size.
    QList<QRect> drawnDuring(int ms, QSize *windowSize = nullptr);

private:
    struct State;
    std::unique_ptr<State> d;
};
