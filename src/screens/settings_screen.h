#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class ServerSettingsCache;

// The server's screenshot settings as the tracking engine uses them (its settings cache: the
// screen and the engine change together), with a local copy for when none could be fetched, and
// the user's three switches: notifications, silent mode, start with the system.
class SettingsScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasSettings READ hasSettings NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed) // empty: none
    Q_PROPERTY(bool showOfflineNotice READ showOfflineNotice NOTIFY changed)
    Q_PROPERTY(QString captureModeValue READ captureModeValue NOTIFY changed)
    Q_PROPERTY(QString captureModeDescription READ captureModeDescription NOTIFY changed)
    Q_PROPERTY(QString randomValue READ randomValue NOTIFY changed)
    Q_PROPERTY(QString randomDescription READ randomDescription NOTIFY changed)
    Q_PROPERTY(bool showInterval READ showInterval NOTIFY changed)
    Q_PROPERTY(QString intervalValue READ intervalValue NOTIFY changed)
    Q_PROPERTY(QString idleValue READ idleValue NOTIFY changed)
    Q_PROPERTY(QString idleDescription READ idleDescription NOTIFY changed)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY preferencesChanged)
    Q_PROPERTY(bool soundEnabled READ soundEnabled NOTIFY preferencesChanged)
    Q_PROPERTY(bool startWithSystem READ startWithSystem NOTIFY preferencesChanged)

public:
    explicit SettingsScreen(QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    bool hasSettings() const { return m_settings.has_value(); }
    QString errorMessage() const { return m_errorMessage; }
    // The notice goes with the local copy, whatever words a server's message holds.
    bool showOfflineNotice() const { return m_showsLocalCopy; }
    QString captureModeValue() const;
    QString captureModeDescription() const;
    QString randomValue() const;
    QString randomDescription() const;
    bool showInterval() const;
    QString intervalValue() const;
    QString idleValue() const;
    QString idleDescription() const;
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    bool soundEnabled() const { return m_soundEnabled; }
    bool startWithSystem() const { return m_startWithSystem; }

    Q_INVOKABLE void start(); // when the screen is shown: the engine's settings, refreshed, and the switches
    Q_INVOKABLE void loadSettings(); // "Refresh Settings": the engine fetches them anew
    Q_INVOKABLE void setNotifications(bool value);
    Q_INVOKABLE void setSilentMode(bool value);
    Q_INVOKABLE void setStartWithSystem(bool value);

    QCoro::Task<> fetchSettings();
    QCoro::Task<> readUserPreferences();
    QCoro::Task<> applyStartWithSystem(bool value);

signals:
    void changed();
    void preferencesChanged();
    void startupUpdateFailed();

private:
    // The four settings as shown and kept locally; the defaults are the engine's.
    struct ShownSettings
    {
        QString captureMode = QStringLiteral("all");
        double intervalMinutes = 5.0;
        bool randomTiming = false;
        double idleThresholdMinutes = 5; // 0 or less: off
    };
    static ShownSettings shownSettings(const ServerSettingsCache &cache);
    void showEngineSettings();
    void saveSettingsLocally();
    void loadSettingsLocally();
    static void savePreference(const QString &key, bool value);

    bool m_isLoading = true;
    std::optional<ShownSettings> m_settings;
    QString m_errorMessage;
    bool m_showsLocalCopy = false;
    bool m_notificationsEnabled = true;
    bool m_soundEnabled = true;
    bool m_startWithSystem = false;
};
