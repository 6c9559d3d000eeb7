#include "api_test_env.h"

#include "log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class TestApiUpload : public QObject
{
    Q_OBJECT
    ApiTestEnv env;

    static ScreenshotUpload baseUpload()
    {
        ScreenshotUpload u;
        u.taskId = 42;
        u.timesheetId = 0;
        u.totalSpentMins = 12;
        u.screenshotImages = {QByteArrayLiteral("iVBORw0KGgo=")};
        u.timeCaptured = 1767348000;
        u.keystrokeCount = 30;
        u.mouseClickCount = 4;
        u.mouseMovementPixels = 1500;
        u.activeApp = QStringLiteral("Editor");
        u.activeWindowTitle = QStringLiteral("notes.txt — Editor");
        u.idleTimeSeconds = 20;
        u.activeTimeSeconds = 280;
        u.description = QStringLiteral("Timer started");
        return u;
    }

    static QStringList memberOrder(const QByteArray &json)
    {
        // Member names in the order they appear in the text (values here hold no quotes-colon pairs).
        QStringList keys;
        int depth = 0;
        bool inString = false;
        QString current;
        bool expectKey = false;
        for (int i = 0; i < json.size(); ++i) {
            const char c = json[i];
            if (inString) {
                if (c == '\\') {
                    ++i;
                    continue;
                }
                if (c == '"') {
                    inString = false;
                    if (depth == 1 && expectKey)
                        keys << current;
                    expectKey = false;
                } else if (depth == 1 && expectKey)
                    current += QLatin1Char(c);
                continue;
            }
            if (c == '"') {
                inString = true;
                current.clear();
            } else if (c == '{' || c == '[') {
                ++depth;
                expectKey = depth == 1;
            } else if (c == '}' || c == ']')
                --depth;
            else if (c == ',' && depth == 1)
                expectKey = true;
            else if (c == ':')
                expectKey = false;
        }
        return keys;
    }

private slots:
    void init()
    {
        env.setUp();
        env.signIn("upload-key");
        env.server->setReply(env.url("/timesheet/screenshot"), HttpTestServer::json("{\"status\":1,\"timesheet_id\":77}"));
    }
    void cleanup() { env.tearDown(); }

    void bodyMembersAndOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("optionalKeys");
        QTest::newRow("offline replay") << "replay" << QStringList{};
        QTest::newRow("combined capture") << "all" << QStringList{"capture_mode"};
        QTest::newRow("per-monitor capture") << "individual" << QStringList{"monitor_numbers", "capture_mode", "active_monitor"};
        QTest::newRow("active monitor") << "active" << QStringList{"monitor_numbers", "capture_mode", "active_monitor"};
    }

    void bodyMembersAndOrder()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, optionalKeys);
        ScreenshotUpload u = baseUpload();
        if (kind == "individual") {
            u.screenshotImages = {QByteArrayLiteral("QUFB"), QByteArrayLiteral("QkJC")};
            u.monitorNumbers = QList<int>{1, 2};
            u.activeMonitor = 2;
        } else if (kind == "active") {
            u.monitorNumbers = QList<int>{1};
            u.activeMonitor = 0;
        }
        if (kind != "replay")
            u.captureMode = kind;
        const QVariantMap r = env.result(ApiService::uploadScreenshot(u));
        QCOMPARE(r, (QVariantMap{{"success", true}, {"data", QVariantMap{{"status", 1}, {"timesheet_id", 77}}}}));

        const auto req = env.server->requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, env.url("/timesheet/screenshot"));
        QCOMPARE(req.header("Authorization"), QByteArray("Bearer upload-key"));
        const QStringList required{"task_id", "timesheet_id", "total_spent_mins", "screenshot_image", "time_captured",
                                   "keystroke_count", "mouseclick_count", "mouse_movement_pixels", "active_app",
                                   "active_window_title", "active_url", "idle_time_seconds", "active_time_seconds",
                                   "description"};
        QCOMPARE(memberOrder(req.body), required + optionalKeys);

        const QJsonObject body = QJsonDocument::fromJson(req.body).object();
        QVERIFY(body.value("active_url").isNull());
        QCOMPARE(body.value("screenshot_image").toArray().size(), u.screenshotImages.size());
        QCOMPARE(body.value("screenshot_image").toArray().first().toString().toLatin1(), u.screenshotImages.first());
        QCOMPARE(body.value("description").toString(), QStringLiteral("Timer started"));
        QCOMPARE(body.value("active_window_title").toString(), u.activeWindowTitle);
        QVERIFY(req.body.contains("\"task_id\":42,\"timesheet_id\":0,\"total_spent_mins\":12,"));
        QVERIFY(req.body.contains("\"time_captured\":1767348000,\"keystroke_count\":30,\"mouseclick_count\":4,\"mouse_movement_pixels\":1500,"));
        if (kind == "individual") {
            QVERIFY(req.body.endsWith("\"monitor_numbers\":[1,2],\"capture_mode\":\"individual\",\"active_monitor\":2}"));
        } else if (kind == "active") {
            QVERIFY(req.body.endsWith("\"monitor_numbers\":[1],\"capture_mode\":\"active\",\"active_monitor\":0}"));
        } else if (kind == "all") {
            QVERIFY(req.body.endsWith("\"capture_mode\":\"all\"}"));
        }
    }

    void activeUrlIsSentWhenKnown()
    {
        ScreenshotUpload u = baseUpload();
        u.activeUrl = QStringLiteral("https://docs.example/x?y=1");
        env.result(ApiService::uploadScreenshot(u));
        const QJsonObject body = QJsonDocument::fromJson(env.server->requests().first().body).object();
        QCOMPARE(body.value("active_url").toString(), *u.activeUrl);
    }

    void sizeReport()
    {
        // Two and a half MiB of body text: the images fill it up exactly.
        ScreenshotUpload u = baseUpload();
        u.captureMode = QStringLiteral("individual");
        u.monitorNumbers = QList<int>{1, 2};
        u.activeMonitor = 1;
        u.screenshotImages = {QByteArray(), QByteArray()};
        const qsizetype bare = [&] {
            LogCapture probe;
            ScreenshotUpload empty = u;
            ApiTestEnv::result(ApiService::uploadScreenshot(empty));
            return env.server->requests().last().body.size();
        }();
        const qsizetype target = 1048576 * 5 / 2;
        const qsizetype fill = target - bare;
        u.screenshotImages = {QByteArray(fill / 2, 'A'), QByteArray(fill - fill / 2, 'B')};
        env.server->clearRequests();
        env.server->setReply(env.url("/timesheet/screenshot"), HttpTestServer::json(QByteArray("{\"timesheet_id\":5,\"p\":\"") + QByteArray(2048 - 25, 'x') + "\"}"));
        LogCapture log;
        const QVariantMap r = env.result(ApiService::uploadScreenshot(u), 30000);
        QCOMPARE(r.value("success"), QVariant(true));
        QCOMPARE(env.server->requests().first().body.size(), target);
        const QString imageMB = QString::number(double(fill) / 1048576.0, 'f', 2);
        const QStringList expected{
            "=== API Request Size Analysis ===",
            "Endpoint: /timesheet/screenshot",
            "Screenshots: 2 images, " + imageMB + " MB",
            "Total request size: 2560.00 KB (2.50 MB)",
            "Request body (excluding images): {task_id: 42, timesheet_id: 0, total_spent_mins: 12, screenshot_image: [2 images], "
            "time_captured: 1767348000, keystroke_count: 30, mouseclick_count: 4, mouse_movement_pixels: 1500, "
            "active_app: Editor, active_window_title: notes.txt — Editor, active_url: null, idle_time_seconds: 20, "
            "active_time_seconds: 280, description: Timer started, monitor_numbers: [1, 2], capture_mode: individual, "
            "active_monitor: 1}",
        };
        QCOMPARE(log.lines().mid(0, 5), expected);
        QVERIFY(log.contains("Response size: 2.00 KB"));
        QCOMPARE(log.lines().last(), QString(33, QLatin1Char('=')));
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("keyKept");
        QTest::newRow("500") << 500 << QByteArray("{}") << "Failed to upload screenshot" << true;
        QTest::newRow("204") << 204 << QByteArray() << "Failed to upload screenshot" << true;
        QTest::newRow("301") << 301 << QByteArray() << "Failed to upload screenshot" << true;
        QTest::newRow("413") << 413 << QByteArray("too big") << "Failed to upload screenshot" << true;
        QTest::newRow("401") << 401 << QByteArray() << "Authentication expired. Please login again." << false;
        QTest::newRow("200 not json") << 200 << QByteArray("OK") << "Error: " << true;
        QTest::newRow("200 array") << 200 << QByteArray("[]") << "Error: " << true;
        QTest::newRow("200 empty") << 200 << QByteArray() << "Error: " << true;
    }

    void outcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, keyKept);
        env.server->setReply(env.url("/timesheet/screenshot"), HttpTestServer::json(body, status));
        const QVariantMap r = env.result(ApiService::uploadScreenshot(baseUpload()));
        QCOMPARE(r.value("success"), QVariant(false));
        if (message.endsWith(": "))
            QVERIFY2(r.value("message").toString().startsWith(message) && r.value("message").toString().size() > message.size(),
                     qPrintable(r.value("message").toString()));
        else
            QCOMPARE(r, ApiTestEnv::fail(message));
        QCOMPARE(PreferencesStore::instance().contains("api_key"), keyKept);
        if (!keyKept) {
            QCOMPARE(env.result(ApiService::uploadScreenshot(baseUpload())), ApiTestEnv::fail("Not authenticated"));
            QCOMPARE(env.server->requests().size(), 1);
        }
    }

    void resetMidAnswerIsAnError()
    {
        auto reply = HttpTestServer::json(QByteArray(150000, ' ') + "{\"timesheet_id\":1}");
        reply.resetMidBody = true;
        env.server->setReply(env.url("/timesheet/screenshot"), reply);
        const QVariantMap r = env.result(ApiService::uploadScreenshot(baseUpload()));
        QCOMPARE(r.value("success"), QVariant(false));
        QVERIFY(r.value("message").toString().startsWith("Error: "));
    }

    void notAuthenticatedBuildsNothing()
    {
        PreferencesStore::instance().reload();
        PreferencesStore::instance().remove("api_key");
        LogCapture log;
        QCOMPARE(env.result(ApiService::uploadScreenshot(baseUpload())), ApiTestEnv::fail("Not authenticated"));
        QVERIFY(!log.anyContains("API Request Size Analysis"));
        QCOMPARE(env.server->requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApiUpload)
#include "tst_api_upload.moc"
