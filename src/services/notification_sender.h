#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class DesktopNotifier;

// The engine's desktop notifications under the user's preferences: none when notifications are
// off, one popup per event over D-Bus (notify-send only when no notification service answers),
// and the notification sound unless Silent Mode is on. Never fails.
class NotificationSender : public QObject
{
    Q_OBJECT
public:
    explicit NotificationSender(QObject *parent = nullptr);

    QCoro::Task<> initialize(); // the service and what a click on a notification does
    QCoro::Task<> show(QString title, QString body, std::optional<QString> subtitle = std::nullopt);
    void post(QString title, QString body, std::optional<QString> subtitle = std::nullopt); // not awaited
    // A notice that is updated in place: each call with the same id replaces the popup it showed.
    void postReplacing(int id, QString title, QString body);

    // The notice of a paused session: it stays until the worker is back and offers Resume
    // (resumeRequested). A later pause notice, or the resumed one, takes its place.
    void postPaused(QString title, QString body, QString subtitle);
    QCoro::Task<> showResumed(QString title, QString body, QString subtitle);

signals:
    // Resume was chosen on the pause notice.
    void resumeRequested();

private:
    struct Notice
    {
        int id = 0;
        QString title;
        QString body;
        std::optional<QString> subtitle;
        bool offersResume = false;
    };
    QCoro::Task<> show(Notice notice);

    DesktopNotifier *m_notifier;
};
