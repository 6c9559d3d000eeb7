/*
 * Tests the start-up session check in SplashScreen: from whether base_url and api_key are stored,
 * and how one GET to the settings path is answered, exactly one of serverNeeded, signInNeeded or
 * sessionValid must fire. SplashOutcomes records those signals by name so a test can compare the
 * whole sequence. Some tests drive a bare SplashScreen; others start the whole app through
 * AppHarness to check the routes. Each test builds its own AppHarness and HttpTestServer on the
 * stack, so preferences and server state end with it.
 */
#include <QtTest>

#include "app_harness.h"
#include "http_test_server.h"
#include "log_capture.h"
#include "screens/splash_screen.h"
#include "secret_check.h"

#include <QQuickItem>

namespace {
// Stored as api_key; it must go out only in the Authorization header, never in the log.
const QString ApiKey = QStringLiteral("Zq8BtP7zGf8UcC4dSr");
const QString SettingsPath = QStringLiteral("/quorvel/api/settings");
// A 200 carrying this body is the reply that yields sessionValid.
const QByteArray SettingsBody = R"({"capture_mode":"all","screenshot_interval":300,"idle_threshold":300})";
} // namespace

// Which of the splash's outcomes fired, by signal name, in order.
class SplashOutcomes : public QObject
{
    Q_OBJECT
public:
    explicit SplashOutcomes(SplashScreen *splash)
    {
        // Each signal appends its name, so events keeps emission order and would show a duplicate
        // outcome.
        connect(splash, &SplashScreen::serverNeeded, this, [this] { record(QStringLiteral("serverNeeded")); });
        connect(splash, &SplashScreen::signInNeeded, this, [this] { record(QStringLiteral("signInNeeded")); });
        connect(splash, &SplashScreen::sessionValid, this, [this] { record(QStringLiteral("sessionValid")); });
    }
    QStringList events;
    // Returns at once if an outcome is already recorded, since a spy made afterwards would miss
    // it; otherwise waits up to 5 seconds for the next one.
    bool waitForOne() { return !events.isEmpty() || QSignalSpy(this, &SplashOutcomes::recorded).wait(5000); }

signals:
    void recorded();

private:
    void record(const QString &event)
    {
        events << event;
        emit recorded();
    }
};

// The start-up session check: where the user starts, from the stored session and one
// settings request.
class TestSplashScreen : public QObject
{
    Q_OBJECT
private slots:
    // Without a URL or key no request is made; with a key, a 401 drops the stored key while a 500
    // keeps it.
    void outcomeFromStoredSession_data()
    {
        QTest::addColumn<bool>("storeUrl");
        QTest::addColumn<bool>("storeKey");
        QTest::addColumn<int>("settingsStatus");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("keyKept");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("first run") << false << false << 0 << "serverNeeded" << 0 << false
                                   << "No base URL found, going to URL check screen";
        QTest::newRow("signed out") << true << false << 0 << "signInNeeded" << 0 << false
                                    << "No API key found, going to sign in screen";
        QTest::newRow("valid session") << true << true << 200 << "sessionValid" << 1 << true
                                       << "Session is valid, going to projects screen";
        QTest::newRow("key rejected") << true << true << 401 << "signInNeeded" << 1 << false
                                      << "Session invalid: Authentication expired. Please login again.";
        QTest::newRow("server error") << true << true << 500 << "signInNeeded" << 1 << true
                                      << "Session invalid: Failed to get settings";
    }
    void outcomeFromStoredSession()
    {
        QFETCH(bool, storeUrl);
        QFETCH(bool, storeKey);
        QFETCH(int, settingsStatus);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        QFETCH(bool, keyKept);
        QFETCH(QString, lastLine);

        AppHarness env;
        HttpTestServer server;
        // Rows with status 0 send no request, so 0 is replaced by a plain 200 reply.
        server.setReply(SettingsPath, HttpTestServer::json(SettingsBody, settingsStatus ? settingsStatus : 200));
        if (storeUrl)
            env.setPreference(QStringLiteral("base_url"), server.baseUrl());
        if (storeKey)
            env.setPreference(QStringLiteral("api_key"), ApiKey);

        LogCapture log;
        SplashScreen splash;
        SplashOutcomes outcomes(&splash);
        // Starts the check; its outcome arrives later through the event loop, hence the wait.
        splash.checkSession();
        QVERIFY(outcomes.waitForOne());
        QCOMPARE(outcomes.events, QStringList{outcome});

        QCOMPARE(server.requests().size(), requests);
        if (requests) {
            const HttpTestServer::Request request = server.requests().constFirst();
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.path, SettingsPath);
            // The stored key is sent as a Bearer token.
            QCOMPARE(request.header("Authorization"), ("Bearer " + ApiKey).toUtf8());
        }
        QCOMPARE(env.storedPreference(QStringLiteral("api_key")).isValid(), keyKept);
        // The banner is the first log line and the row's outcome line the last, so nothing is
        // logged after the outcome.
        QCOMPARE(log.lines().constFirst(), QStringLiteral("=== APP START - CHECKING SESSION ==="));
        // Without a stored URL the log prints the literal "null".
        QVERIFY(log.contains(QStringLiteral("Saved base URL: ") + (storeUrl ? server.baseUrl() : QStringLiteral("null"))));
        QCOMPARE(log.lines().constLast(), lastLine);
        QVERIFY(leaksNothingOf(ApiKey, log.lines()));

        // Started once: a second call neither logs nor navigates again.
        splash.checkSession();
        // Leaves time for a second outcome to surface if the check ran again.
        QTest::qWait(50);
        QCOMPARE(outcomes.events, QStringList{outcome});
    }

    // A connection failure asks for sign-in but keeps the stored key, and logs the error after
    // "Error: ".
    void unreachableServerKeepsKey()
    {
        AppHarness env;
        // closedPort supplies a port nothing listens on, so the request cannot connect.
        env.setPreference(QStringLiteral("base_url"), QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort()));
        env.setPreference(QStringLiteral("api_key"), ApiKey);

        LogCapture log;
        SplashScreen splash;
        QSignalSpy signInNeeded(&splash, &SplashScreen::signInNeeded);
        splash.checkSession();
        QVERIFY(signInNeeded.wait(5000));
        QCOMPARE(env.storedPreference(QStringLiteral("api_key")).toString(), ApiKey);
        const QString last = log.lines().constLast();
        QVERIFY2(last.startsWith(QStringLiteral("Session invalid: Error: ")), qPrintable(last));
        QVERIFY(leaksNothingOf(ApiKey, log.lines()));
    }

    // Through the real root: the splash is replaced, so nothing leads back to it.
    void validSessionReplacesSplashInTheApp()
    {
        AppHarness app;
        HttpTestServer server;
        server.setReply(SettingsPath, HttpTestServer::json(SettingsBody));
        app.setPreference(QStringLiteral("base_url"), server.baseUrl());
        app.setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
        app.setPreference(QStringLiteral("api_key"), ApiKey);
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/projects")));
        QCOMPARE(app.depth(), 1);
        QVERIFY(!app.popRoute());
        // The tracking engine's start-up settings fetch, then the splash's one session check;
        // after them only the projects screen's own list.
        const QList<HttpTestServer::Request> requests = server.requests();
        QVERIFY(requests.size() >= 2);
        QCOMPARE(requests.at(0).path, SettingsPath);
        QCOMPARE(requests.at(1).path, SettingsPath);
        // Any request after the two settings fetches must be the projects list; a third settings
        // call fails here.
        for (qsizetype i = 2; i < requests.size(); ++i)
            QCOMPARE(requests.at(i).path, QStringLiteral("/quorvel/api/projects"));
    }

    void splashShowsLogoSpinnerAndText()
    {
        AppHarness app;
        HttpTestServer server;
        HttpTestServer::Reply silent;
        // The settings request is left open, so the splash can be inspected while its check is
        // pending.
        silent.neverAnswer = true;
        server.setReply(SettingsPath, silent);
        app.setPreference(QStringLiteral("base_url"), server.baseUrl());
        app.setPreference(QStringLiteral("api_key"), ApiKey);
        QVERIFY(app.start());
        QVERIFY(server.waitForRequests(1));
        // While the settings call is outstanding the splash stays, with no time-out of its own.
        QTest::qWait(300);
        QCOMPARE(app.currentRoute(), QStringLiteral("/splash"));
        QQuickItem *logo = app.item(QStringLiteral("logo"));
        QVERIFY(logo);
        QCOMPARE(logo->width(), 250.0);
        QCOMPARE(logo->height(), 100.0);
        QVERIFY(app.item(QStringLiteral("progress"))->property("running").toBool());
        QCOMPARE(app.item(QStringLiteral("loadingText"))->property("text").toString(), QStringLiteral("Loading..."));
    }

    // Replaces the splash with /settings while its check waits on a 400 ms reply; the late result
    // is still logged but must leave the route and stack alone.
    void removedSplashDoesNotNavigate()
    {
        AppHarness app;
        HttpTestServer server;
        HttpTestServer::Reply slow = HttpTestServer::json(SettingsBody);
        slow.delayMs = 400;
        server.setReply(SettingsPath, slow);
        app.setPreference(QStringLiteral("base_url"), server.baseUrl());
        app.setPreference(QStringLiteral("api_key"), ApiKey);
        LogCapture log;
        QVERIFY(app.start());
        QVERIFY(server.waitForRequests(1));
        QVERIFY(app.replaceRoute(QStringLiteral("/settings")));
        QVERIFY(app.waitForRoute(QStringLiteral("/settings")));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Session is valid, going to projects screen")), 5000);
        QTest::qWait(100);
        QCOMPARE(app.currentRoute(), QStringLiteral("/settings"));
        QCOMPARE(app.depth(), 1);
    }
};

// Generates main(); the moc include builds the Q_OBJECT code of SplashOutcomes and
// TestSplashScreen.
QTEST_MAIN(TestSplashScreen)
#include "tst_splash_screen.moc"
