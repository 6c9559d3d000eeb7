#include <QtTest>

#include "services/screenshot_upload.h"

#include <QJsonArray>

// One mapping between an upload and its JSON: the request body, the offline item and its reader.
class TestScreenshotUpload : public QObject
{
    Q_OBJECT

    static ScreenshotUpload sample()
    {
        ScreenshotUpload u;
        u.taskId = 7;
        u.timesheetId = 42;
        u.totalSpentMins = 3;
        u.screenshotImages = {QByteArrayLiteral("AAAA"), QByteArrayLiteral("BBBB")};
        u.timeCaptured = 1767352800;
        u.keystrokeCount = 11;
        u.mouseClickCount = 12;
        u.mouseMovementPixels = 1300;
        u.activeApp = QStringLiteral("Editor");
        u.activeWindowTitle = QStringLiteral("notes – Zoë");
        u.activeUrl = QStringLiteral("https://example.org/?a=1");
        u.idleTimeSeconds = 5;
        u.activeTimeSeconds = 55;
        u.description = QStringLiteral("Activity tracked");
        u.monitorNumbers = QList<int>{1, 2};
        u.captureMode = QStringLiteral("individual");
        u.activeMonitor = 1;
        return u;
    }

private slots:
    void membersInWireOrder()
    {
        QStringList keys;
        for (const auto &member : sample().toJson().members())
            keys << member.first;
        const QStringList stored{"task_id", "timesheet_id", "total_spent_mins", "screenshot_image", "time_captured",
                                 "keystroke_count", "mouseclick_count", "mouse_movement_pixels", "active_app",
                                 "active_window_title", "active_url", "idle_time_seconds", "active_time_seconds",
                                 "description"};
        const QStringList all = stored + QStringList{"monitor_numbers", "capture_mode", "active_monitor"};
        QCOMPARE(keys, all);
        QCOMPARE(sample().toJson(ScreenshotUpload::Members::Stored).toObject().keys().size(), stored.size());
        ScreenshotUpload plain = sample();
        plain.monitorNumbers.reset();
        plain.captureMode.reset();
        plain.activeMonitor.reset();
        plain.activeUrl.reset();
        QCOMPARE(plain.toJson().members().size(), stored.size());
        QVERIFY(plain.toJson().toObject().value("active_url").isNull());
    }

    void roundTrip()
    {
        for (const auto members : {ScreenshotUpload::Members::All, ScreenshotUpload::Members::Stored}) {
            const QJsonObject json = sample().toJson(members).toObject();
            QString error;
            const std::optional<ScreenshotUpload> back = ScreenshotUpload::fromJson(json, &error);
            QVERIFY2(back, qPrintable(error));
            QCOMPARE(back->toJson(members).toJson(), sample().toJson(members).toJson());
        }
    }

    void badMembersFailCleanly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: removed
        QTest::addColumn<QString>("error");
        QTest::newRow("task id missing") << "task_id" << QJsonValue(QJsonValue::Undefined)
                                         << "member \"task_id\" is missing or not an integer";
        QTest::newRow("task id as text") << "task_id" << QJsonValue("7") << "member \"task_id\" is missing or not an integer";
        QTest::newRow("fractional count") << "keystroke_count" << QJsonValue(1.5)
                                          << "member \"keystroke_count\" is missing or not an integer";
        QTest::newRow("images not a list") << "screenshot_image" << QJsonValue("AAAA")
                                           << "member \"screenshot_image\" is missing or not an array of strings";
        QTest::newRow("image not a text") << "screenshot_image" << QJsonValue(QJsonArray{1})
                                          << "member \"screenshot_image\" is missing or not an array of strings";
        QTest::newRow("description missing") << "description" << QJsonValue(QJsonValue::Undefined)
                                             << "member \"description\" is missing or not a string";
        QTest::newRow("url a number") << "active_url" << QJsonValue(3) << "member \"active_url\" is missing or not a string";
        QTest::newRow("monitors not numbers") << "monitor_numbers" << QJsonValue(QJsonArray{"1"})
                                              << "member \"monitor_numbers\" is missing or not an array of integers";
        QTest::newRow("mode a number") << "capture_mode" << QJsonValue(1) << "member \"capture_mode\" is missing or not a string";
    }
    void badMembersFailCleanly()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, error);
        QJsonObject json = sample().toJson().toObject();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        QString said;
        QCOMPARE(ScreenshotUpload::fromJson(json, &said).has_value(), false);
        QCOMPARE(said, error);
    }

    void otherMembersAreIgnored()
    {
        QJsonObject json = sample().toJson(ScreenshotUpload::Members::Stored).toObject();
        json.insert("session_started_at", 1000);
        const std::optional<ScreenshotUpload> back = ScreenshotUpload::fromJson(json);
        QVERIFY(back);
        QVERIFY(!back->monitorNumbers && !back->captureMode && !back->activeMonitor);
        QCOMPARE(back->taskId, 7);
    }
};

QTEST_GUILESS_MAIN(TestScreenshotUpload)
#include "tst_screenshot_upload.moc"
