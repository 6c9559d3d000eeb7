#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class IdleSource;

// The activity-tracking status card of the settings screen: which kind of tracking runs, and,
// when only in-app tracking runs for want of permission, the way to enable system-wide
// tracking. The mode is read when the card is made (and on refresh), not watched. Where input
// can be counted only inside the program, also with no timer running, one more line says so and
// whether the desktop itself still tells idle time (asked of the desktop, not assumed).
class ActivityTrackingStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString mode READ mode NOTIFY changed) // "none", "appOnly", "native"
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // Empty where input is counted system-wide, or until the desktop has answered.
    Q_PROPERTY(QString scope READ scope NOTIFY changed)
    Q_PROPERTY(bool offerEnhancedTracking READ offerEnhancedTracking NOTIFY changed)
    Q_PROPERTY(bool isEnabling READ isEnabling NOTIFY isEnablingChanged)

public:
    explicit ActivityTrackingStatus(QObject *parent = nullptr);
    ~ActivityTrackingStatus() override;

    QString mode() const { return m_mode; }
    QString title() const;
    QString text() const;
    QString scope() const;
    bool offerEnhancedTracking() const { return m_offer; }
    bool isEnabling() const { return m_isEnabling; }

    Q_INVOKABLE void refresh();
    // After the user confirmed: runs the administrator command, then reports.
    Q_INVOKABLE void enableEnhancedTracking();
    QCoro::Task<bool> runEnhancedTrackingEnablement();

signals:
    void changed();
    void isEnablingChanged();
    void enableSucceeded();
    void enableFailed(const QString &error);

private:
    enum class DesktopIdle { Unknown, Asking, Offered, Absent };
    void askDesktopIdle();
    void answerDesktopIdle(DesktopIdle answer);

    QString m_mode = QStringLiteral("none");
    bool m_countsInAppOnly = false;
    DesktopIdle m_desktopIdle = DesktopIdle::Unknown;
    IdleSource *m_idleProbe = nullptr;
    bool m_offer = false;
    bool m_isEnabling = false;
};
