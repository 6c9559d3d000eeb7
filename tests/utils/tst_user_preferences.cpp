#include <QtTest>

#include "http_test_server.h"
#include "platform/preferences_store.h"
#include "utils/taskbar_manager.h"
#include "utils/user_preferences.h"

class TestUserPreferences : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;

    static bool read(const QString &getter)
    {
        QCoro::Task<bool> task = getter == "notificationsEnabled" ? UserPreferences::notificationsEnabled()
                                 : getter == "soundEnabled"       ? UserPreferences::soundEnabled()
                                 : getter == "minimizeToTray"     ? UserPreferences::minimizeToTray()
                                 : getter == "showTimerInTaskbar" ? UserPreferences::showTimerInTaskbar()
                                 : getter == "startWithSystem"    ? UserPreferences::startWithSystem()
                                                                  : UserPreferences::autoStartTimer();
        return awaitTask(std::move(task)).value();
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", m_home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home->path() + "/config").toUtf8());
        PreferencesStore::instance().reload();
    }

    void getters_data()
    {
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("notifications") << "notificationsEnabled" << "notifications_enabled" << true;
        QTest::newRow("silent mode") << "soundEnabled" << "sound_enabled" << true;
        QTest::newRow("minimize") << "minimizeToTray" << "minimize_to_tray" << true;
        QTest::newRow("taskbar timer") << "showTimerInTaskbar" << "show_timer_in_taskbar" << true;
        QTest::newRow("autostart") << "startWithSystem" << "start_with_system" << false;
        QTest::newRow("auto timer") << "autoStartTimer" << "auto_start_timer" << false;
    }

    void getters()
    {
        QFETCH(QString, getter);
        QFETCH(QString, key);
        QFETCH(bool, fallback);
        auto &store = PreferencesStore::instance();
        QCOMPARE(read(getter), fallback); // fresh installation
        // A stored boolean wins, in both directions, and survives a restart.
        for (const bool stored : {!fallback, fallback}) {
            QVERIFY(store.setValue(key, stored));
            store.reload();
            QCOMPARE(read(getter), stored);
        }
        // Anything but a boolean reads as the default.
        const QList<QVariant> wrong{QVariant(QStringLiteral("false")), QVariant(QStringLiteral("true")), QVariant(0), QVariant(1),
                                    QVariant(QVariantList{false}), QVariant::fromValue(nullptr)};
        for (const QVariant &v : wrong) {
            QVERIFY(store.setValue(key, v));
            QCOMPARE(read(getter), fallback);
        }
    }

    void corruptFileReadsAsDefaults()
    {
        QDir().mkpath(m_home->path() + "/config/quorvel");
        QFile f(m_home->path() + "/config/quorvel/preferences.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"sound_enabled\": false, \"notifications_enabled\": fal");
        f.close();
        PreferencesStore::instance().reload();
        QCOMPARE(read("soundEnabled"), true);
        QCOMPARE(read("notificationsEnabled"), true);
    }

    void setStartWithSystemStoresABoolean()
    {
        QVERIFY(awaitTask(UserPreferences::setStartWithSystem(true)));
        QCOMPARE(read("startWithSystem"), true);
        QVERIFY(awaitTask(UserPreferences::setStartWithSystem(false)));
        PreferencesStore::instance().reload();
        QCOMPARE(read("startWithSystem"), false);
        QCOMPARE(PreferencesStore::instance().value("start_with_system").typeId(), int(QMetaType::Bool));
    }

    void clearTaskbarProgressCompletesAtOnceAndChangesNothing()
    {
        PreferencesStore::instance().setValue("sound_enabled", false);
        const QString path = PreferencesStore::filePath();
        const QDateTime before = QFileInfo(path).lastModified();
        QCoro::Task<> task = TaskbarManager::clearTaskbarProgress();
        QVERIFY(task.isReady()); // no event loop turn needed
        QCOMPARE(QFileInfo(path).lastModified(), before);
        QCOMPARE(read("soundEnabled"), false);
    }
};

QTEST_GUILESS_MAIN(TestUserPreferences)
#include "tst_user_preferences.moc"
