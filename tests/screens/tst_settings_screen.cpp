#include <QtTest>

#include "property_wait.h"
#include "screen_scenario.h"

namespace {
const QString SettingsPath = QStringLiteral("/quorvel/api/settings");
const QString OfflineNotice = QStringLiteral("Loaded from local storage (offline mode)");
} // namespace

// The settings screen driven through its view: what each server answer shows, and the local
// copy when an answer cannot be kept.
class TestSettingsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> m_app;
    std::unique_ptr<HttpTestServer> m_server;

    QObject *screen() const { return m_app->screenBackend(); }

    // The settings tiles' values, in screen order, or the error when none are shown.
    QStringList shown() const
    {
        if (!screen()->property("hasSettings").toBool())
            return {QStringLiteral("error: ") + screen()->property("errorMessage").toString()};
        QStringList values{screen()->property("captureModeValue").toString(), screen()->property("randomValue").toString()};
        if (screen()->property("showInterval").toBool())
            values << screen()->property("intervalValue").toString();
        values << screen()->property("idleValue").toString();
        return values;
    }

    bool openWith(const QByteArray &answer)
    {
        m_server->setReply(SettingsPath, HttpTestServer::json(answer));
        return m_app->pushRoute(QStringLiteral("/settings")) && m_app->waitForRoute(QStringLiteral("/settings"))
            && waitForProperty(screen(), "isLoading", false);
    }

    // A reload ("Refresh Settings") with another answer; true once the screen took it.
    bool reloadWith(const QByteArray &answer)
    {
        m_server->setReply(SettingsPath, HttpTestServer::json(answer));
        QSignalSpy changed(screen(), SIGNAL(changed()));
        QMetaObject::invokeMethod(screen(), "loadSettings");
        return changed.wait(5000);
    }

private slots:
    void init()
    {
        m_app = std::make_unique<AppHarness>();
        m_server = std::make_unique<HttpTestServer>();
        QVERIFY(startOnProjects(*m_app, *m_server));
    }
    void cleanup()
    {
        m_app.reset();
        m_server.reset();
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("error");
        QTest::newRow("status only: the screen's defaults") << QByteArray(R"({"status":1})")
            << QStringList{"Active Monitor Only", "Disabled", "5 minutes", "5 minutes"} << "";
        QTest::newRow("nulls read as not sent")
            << QByteArray(R"({"status":1,"capture_mode":null,"screenshot_time_interval":null,"is_random_screenshot":null,"idle_threshold":null})")
            << QStringList{"Active Monitor Only", "Disabled", "5 minutes", "5 minutes"} << "";
        QTest::newRow("every member")
            << QByteArray(R"({"status":1,"capture_mode":"all","screenshot_time_interval":0.5,"is_random_screenshot":false,"idle_threshold":0})")
            << QStringList{"All Monitors (Combined)", "Disabled", "30 seconds", "Disabled"} << "";
        QTest::newRow("random hides the interval")
            << QByteArray(R"({"status":1,"capture_mode":"primary","screenshot_time_interval":2.5,"is_random_screenshot":true,"idle_threshold":15})")
            << QStringList{"primary", "Enabled", "15 minutes"} << "";
        QTest::newRow("refused") << QByteArray(R"({"status":0,"message":"No access"})") << QStringList{"error: No access"} << "No access";
        QTest::newRow("refused as a real status") << QByteArray(R"({"status":1.5})")
            << QStringList{"error: Failed to load settings"} << "Failed to load settings";
        // A member of the wrong type cannot be kept: nothing was stored yet, so the local defaults.
        QTest::newRow("mistyped member") << QByteArray(R"({"status":1,"capture_mode":"all","idle_threshold":2.5})")
            << QStringList{"Active Monitor Only", "Disabled", "5 minutes", "5 minutes"} << OfflineNotice;
        QTest::newRow("text for a bool") << QByteArray(R"({"status":1,"is_random_screenshot":"true"})")
            << QStringList{"Active Monitor Only", "Disabled", "5 minutes", "5 minutes"} << OfflineNotice;
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, values);
        QFETCH(QString, error);
        QVERIFY(openWith(answer));
        QCOMPARE(shown(), values);
        QCOMPARE(screen()->property("errorMessage").toString(), error);
        QCOMPARE(screen()->property("showOfflineNotice").toBool(), error == OfflineNotice);
    }

    // The local copy holds the last good answer; a later good answer removes the notice.
    void localCopyFollowsTheLastGoodAnswer()
    {
        QVERIFY(openWith(R"({"status":1,"capture_mode":"individual","screenshot_time_interval":1,"idle_threshold":3})"));
        QCOMPARE(m_app->storedPreference(QStringLiteral("idle_threshold")), QVariant(3));
        QCOMPARE(m_app->storedPreference(QStringLiteral("screenshot_interval")), QVariant(1.0));

        QVERIFY(reloadWith(R"({"status":1,"screenshot_time_interval":"soon"})"));
        QCOMPARE(shown(), (QStringList{"All Monitors Individually", "Disabled", "1 minute", "3 minutes"}));
        QCOMPARE(screen()->property("errorMessage").toString(), OfflineNotice);

        QVERIFY(reloadWith(R"({"status":1,"capture_mode":"all"})"));
        QCOMPARE(shown(), (QStringList{"All Monitors (Combined)", "Disabled", "5 minutes", "5 minutes"}));
        QCOMPARE(screen()->property("errorMessage").toString(), QString());
        QVERIFY(!screen()->property("showOfflineNotice").toBool());

        // A refused reload keeps the settings on screen without the notice, whatever its words.
        QVERIFY(reloadWith(R"({"status":0,"message":"Settings offline for maintenance"})"));
        QCOMPARE(shown(), (QStringList{"All Monitors (Combined)", "Disabled", "5 minutes", "5 minutes"}));
        QVERIFY(!screen()->property("showOfflineNotice").toBool());
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
