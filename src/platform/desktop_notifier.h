#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The desktop notification client: org.freedesktop.Notifications on the session bus.
// Every notification carries a default action (activating the popup) with the label given to
// initialize(); activation calls the response handler. A notification may offer more actions
// (buttons); choosing one emits actionInvoked.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    enum class Urgency : uchar { low = 0, normal = 1, critical = 2 };

    struct Action
    {
        QString key; // what actionInvoked reports
        QString label;
    };

    struct Notification
    {
        int id = 0; // the caller's id: showing the same id again replaces our earlier popup
        QString appName;
        QString title;
        QString text;
        QString iconPath;
        Urgency urgency = Urgency::normal;
        int expireTimeoutMs = -1; // -1: the server's default
        bool transient = false;
        bool silent = false; // ask the server to play no sound
        QList<Action> actions; // beside the default action
    };

    // What became of one Notify call.
    struct Outcome
    {
        bool shown = false;
        bool serviceMissing = false; // no notification service answered on the bus
        QString error;
    };

    static DesktopNotifier &instance();

    // False (with the reason in *error) when no session bus can be reached.
    bool initialize(const QString &defaultActionLabel, std::function<void(std::optional<QString> payload)> onResponse,
                    QString *error);
    QCoro::Task<Outcome> show(Notification notification);

signals:
    // One of a popup's own actions was chosen; `id` is the caller's id of the notification.
    void actionInvoked(int id, const QString &key);

private slots:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    DesktopNotifier() = default;

    bool m_initialized = false;
    QString m_defaultActionLabel;
    std::function<void(std::optional<QString>)> m_onResponse;
    QHash<int, uint> m_serverIds; // our id -> the server's id of the popup on screen
};
