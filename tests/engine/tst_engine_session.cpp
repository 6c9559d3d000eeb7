// The engine's session, schedule and idle timers in virtual time, against a scripted server
// for the settings calls and recording stand-ins for notify-send and the sound players.
#include "engine_test_env.h"

#include "common/clock.h"
#include "log_capture.h"
#include "services/tracking_engine.h"
#include "services/screenshot_queue_service.h"
#include "services/session_ledger.h"
#include "widgets/running_clock.h"


#include <QQmlComponent>
#include <QtQml/qqmlextensionplugin.h>
#include <QQmlEngine>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)

using namespace std::chrono_literals;

namespace {

TrackingEngine *engine()
{
    return TrackingEngine::instance();
}

QJsonObject settings(std::initializer_list<std::pair<const char *, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto &[key, value] : members)
        o.insert(QLatin1String(key), value);
    return o;
}

bool start(qint64 taskId = 7, const QString &task = QStringLiteral("Write report"))
{
    return awaitTask(engine()->startTimer(taskId, 3, QStringLiteral("Harbour"), task));
}

qint64 elapsedSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(engine()->elapsedTime()).count();
}

} // namespace

class TestEngineSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<EngineTestEnv> env;
    QDateTime origin;
    int testIndex = 0;

private slots:
    void init()
    {
        // Each test hours after the last, so the engine's 30-minute settings cache is stale.
        origin = QDateTime::currentDateTime().addSecs(6 * 3600 * ++testIndex);
        origin.setTime(QTime(origin.time().hour(), origin.time().minute(), origin.time().second()));
        Clock::useVirtualTime(origin);
        // The interval is always given: a settings object without one keeps the engine's last.
        env = std::make_unique<EngineTestEnv>(settings({{"screenshot_time_interval", 5}}));
        env->setPreference(QStringLiteral("notifications_enabled"), false);
    }

    void cleanup()
    {
        stopEngineSession();
        Clock::useRealTime();
        env.reset();
    }

    void clockText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("5m9s") << qint64(309) << "00:05:09";
        QTest::newRow("past a day") << qint64(27 * 3600 + 3 * 60 + 9) << "27:03:09";
        QTest::newRow("three-digit hours") << qint64(123 * 3600 + 4 * 60 + 5) << "123:04:05";
        QTest::newRow("negative is zero") << qint64(-5) << "00:00:00";
    }
    void clockText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(TrackingEngine::clockText(std::chrono::seconds(seconds)), text);
    }

    // The first shot 10 s after the start, then one per interval counted from the start.
    void fixedScheduleFirstShotAndPeriod_data()
    {
        QTest::addColumn<QJsonValue>("interval");
        QTest::addColumn<qint64>("period");
        QTest::newRow("5 minutes") << QJsonValue(5) << qint64(300);
        QTest::newRow("2 minutes") << QJsonValue(2) << qint64(120);
        QTest::newRow("0.2 is raised to 0.5") << QJsonValue(0.2) << qint64(30);
        QTest::newRow("0.75 minutes") << QJsonValue(0.75) << qint64(45);
    }
    void fixedScheduleFirstShotAndPeriod()
    {
        QFETCH(QJsonValue, interval);
        QFETCH(qint64, period);
        env->setSettings(settings({{"screenshot_time_interval", interval}}));
        LogCapture log;
        QueuedCaptures captures;
        QVERIFY(start());
        QVERIFY(log.contains(QStringLiteral("Fixed screenshot interval in seconds: %1").arg(period)));
        // Input every 30 s keeps the session active the whole time.
        for (qint64 left = 3 * period + 5; left > 0; left -= 30) {
            Clock::advance(std::chrono::seconds(std::min<qint64>(30, left)));
            engine()->recordKeystroke();
        }
        const QList<qint64> expected{10, period, 2 * period, 3 * period};
        QCOMPARE(captures.offsets(origin), expected);
        QVERIFY(!engine()->isTimerPaused());
    }

    void randomDelaysStayBetweenThreeAndTenMinutes()
    {
        env->setSettings(settings({{"screenshot_time_interval", 5}, {"is_random_screenshot", true}, {"idle_threshold", 0}}));
        LogCapture log;
        QueuedCaptures captures;
        QVERIFY(start());
        QVERIFY(log.contains(QStringLiteral("Random screenshot timing enabled (3-10 minutes)")));
        Clock::advance(4h);
        QList<qint64> announced;
        const QRegularExpression line(QStringLiteral("^Next screenshot scheduled in (\\d+\\.\\d\\d) minutes \\((\\d+) seconds\\)$"));
        for (const QString &l : log.lines()) {
            const auto m = line.match(l);
            if (!m.hasMatch())
                continue;
            const qint64 seconds = m.captured(2).toLongLong();
            QVERIFY2(seconds >= 180 && seconds <= 600, qPrintable(l));
            // Minutes are shown rounded to two decimals, seconds rounded from the exact minutes.
            QVERIFY2(qAbs(m.captured(1).toDouble() * 60 - seconds) <= 0.8, qPrintable(l));
            announced.append(seconds);
        }
        QVERIFY(announced.size() >= 24);
        QVERIFY2(std::adjacent_find(announced.begin(), announced.end(), std::not_equal_to<>()) != announced.end(),
                 "every delay was the same");
        // Each random shot comes exactly when the previous announcement said; the first shot of
        // the session (10 s) comes on top.
        const QList<qint64> shots = captures.offsets(origin);
        QCOMPARE(shots.first(), qint64(10));
        qint64 due = 0;
        for (int i = 1; i < shots.size(); ++i) {
            due += announced.at(i - 1);
            QCOMPARE(shots.at(i), due);
        }
    }

    // A stopped session's 10-second shot fires into the next session; the spacing rule turns the
    // next session's own first shot, 2 s later, into a no-op. (The 1-second session also gets
    // its final shot at stop.)
    void triggersLessThanThreeSecondsApartQueueOnce()
    {
        LogCapture log;
        QueuedCaptures captures;
        QVERIFY(start(7));
        Clock::advance(1s);
        QVERIFY(awaitTask(engine()->stopTimer()));
        Clock::advance(1s);
        QVERIFY(start(8));
        Clock::advance(10s);
        QCOMPARE(captures.offsets(origin), (QList<qint64>{1, 10}));
        QCOMPARE(captures.uploads().at(1).taskId, qint64(8));
        QVERIFY(log.contains(QStringLiteral("Skipping screenshot - too soon since last capture (2s ago)")));
    }

    // A clock set back must not block captures until it catches up with the last capture time.
    void clockSetBackDoesNotBlockCaptures()
    {
        LogCapture log;
        QueuedCaptures captures;
        QVERIFY(start());
        Clock::advance(10s);
        QVERIFY(awaitTask(engine()->stopTimer()));
        Clock::useVirtualTime(origin.addSecs(-3600));
        QVERIFY(start());
        Clock::advance(10s);
        QCOMPARE(captures.count(), 2);
        QVERIFY(!log.anyContains(QStringLiteral("too soon")));
    }

    void idlePausesAtThresholdAndNeverResumesByItself_data()
    {
        QTest::addColumn<QJsonValue>("threshold");
        QTest::addColumn<int>("pauseAfterSeconds"); // 0: never pauses
        QTest::addColumn<QString>("thresholdText");
        QTest::newRow("absent: 5") << QJsonValue() << 300 << "5";
        QTest::newRow("2 minutes") << QJsonValue(2) << 120 << "2";
        QTest::newRow("2.5: whole minutes must reach it") << QJsonValue(2.5) << 180 << "2.5";
        QTest::newRow("0 never pauses") << QJsonValue(0) << 0 << "";
        QTest::newRow("negative never pauses") << QJsonValue(-1) << 0 << "";
        QTest::newRow("text is taken as 5") << QJsonValue(QStringLiteral("ten")) << 300 << "5";
    }
    void idlePausesAtThresholdAndNeverResumesByItself()
    {
        QFETCH(QJsonValue, threshold);
        QFETCH(int, pauseAfterSeconds);
        QFETCH(QString, thresholdText);
        env->setSettings(threshold.isUndefined() || threshold.isNull()
                             ? settings({{"screenshot_time_interval", 5}})
                             : settings({{"screenshot_time_interval", 5}, {"idle_threshold", threshold}}));
        LogCapture log;
        QVERIFY(start());
        if (threshold.isString())
            QCOMPARE(EngineTestEnv::countLines(log, QStringLiteral("Idle threshold is not a number (ten); using 5 minutes")), 1);
        QSignalSpy paused(engine(), &TrackingEngine::isTimerPausedChanged);
        QSignalSpy pausedForIdle(engine(), &TrackingEngine::pausedForIdle);
        QueuedCaptures captures;
        if (pauseAfterSeconds == 0) {
            Clock::advance(30min);
            QVERIFY(!engine()->isTimerPaused());
            QCOMPARE(pausedForIdle.size(), 0);
            return;
        }
        Clock::advance(std::chrono::seconds(pauseAfterSeconds - 1));
        QVERIFY(!engine()->isTimerPaused());
        Clock::advance(1s);
        QVERIFY(engine()->isTimerPaused());
        QCOMPARE(paused.size(), 1);
        QCOMPARE(pausedForIdle.size(), 1);
        QCOMPARE(pausedForIdle.first().first().toString(), thresholdText);
        QVERIFY(log.contains(QStringLiteral("User idle threshold reached (%1 minutes) - pausing screenshots").arg(thresholdText)));
        const qint64 frozen = elapsedSeconds();
        QCOMPARE(frozen, qint64(pauseAfterSeconds));
        const int capturesBeforePause = captures.count();

        // Input while paused is ignored; time alone never resumes the session, and no
        // screenshot is taken meanwhile.
        engine()->recordKeystroke();
        engine()->recordMouseClick();
        engine()->recordMouseMovement(40);
        Clock::advance(20min);
        QVERIFY(engine()->isTimerPaused());
        QCOMPARE(elapsedSeconds(), frozen);
        QCOMPARE(pausedForIdle.size(), 1);
        QCOMPARE(captures.count(), capturesBeforePause);
        QVERIFY(log.anyContains(QStringLiteral("Skipping screenshot - user is idle (idle threshold: %1 minutes)").arg(thresholdText)));
        // The input made while paused never reaches an upload.
        QVERIFY(awaitTask(engine()->resumeTimer()));
        QVERIFY(awaitTask(engine()->stopTimer()));
        QCOMPARE(captures.count(), capturesBeforePause + 1);
        QCOMPARE(captures.uploads().last().keystrokeCount, 0);
        QCOMPARE(captures.uploads().last().mouseClickCount, 0);
        QCOMPARE(captures.uploads().last().mouseMovementPixels, 0);
    }

    void inputWithinAMinuteKeepsTheSessionActive()
    {
        LogCapture log;
        QVERIFY(start());
        Clock::advance(4min + 30s);
        engine()->recordMouseClick();
        Clock::advance(4min + 59s);
        QVERIFY(!engine()->isTimerPaused());
        Clock::advance(1s);
        QVERIFY(engine()->isTimerPaused());
        QCOMPARE(elapsedSeconds(), qint64(9 * 60 + 30));
    }

    // Pause at 5 minutes, 10 minutes paused, resume: the clock goes on from the frozen value; the
    // stop total is the time tracked, without the pause.
    void resumeContinuesFromFrozenTimeAndStopCountsPauses()
    {
        env->setPreference(QStringLiteral("notifications_enabled"), true);
        LogCapture log;
        QVERIFY(start());
        Clock::advance(5min);
        QVERIFY(engine()->isTimerPaused());
        Clock::advance(10min);
        QVERIFY(awaitTask(engine()->resumeTimer()));
        QVERIFY(!engine()->isTimerPaused());
        QVERIFY(log.contains(QStringLiteral("Timer was paused for: 00:10:00")));
        QVERIFY(log.contains(QStringLiteral("Timer resumed - continuing from 00:05:00")));
        QCOMPARE(elapsedSeconds(), qint64(300));
        for (int i = 0; i < 45; ++i) {
            Clock::advance(1min);
            engine()->recordKeystroke();
        }
        QCOMPARE(TrackingEngine::clockText(engine()->elapsedTime()), QStringLiteral("00:50:00"));
        // The pause and resume notices run their stand-ins as child processes; under load one may
        // still be writing its record, which must not land after the clear.
        QTRY_VERIFY(log.countStartingWith({QStringLiteral("Notification shown: Timer Paused"),
                                           QStringLiteral("Notification shown: Timer Resumed")}) == 2);
        env->programs().clear();
        QVERIFY(awaitTask(engine()->stopTimer()));
        const QList<QStringList> sent = env->programs().runs(QStringLiteral("notify-send"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.constFirst().mid(sent.constFirst().size() - 2),
                 (QStringList{QStringLiteral("Timer Stopped"), QStringLiteral("Write report\nTotal time tracked: 00:50:00")}));
        QVERIFY(!engine()->isTimerRunning());
        QCOMPARE(engine()->elapsedTime(), 0ms);
        QVERIFY(!engine()->currentTaskId());
    }

    void resumeAndStopOutsideTheirStateDoNothing()
    {
        LogCapture log;
        QVERIFY(awaitTask(engine()->stopTimer()));
        QVERIFY(start());
        QVERIFY(awaitTask(engine()->resumeTimer()));
        QVERIFY(!log.anyContains(QStringLiteral("Timer was paused")));
        QVERIFY(!log.anyContains(QStringLiteral("Timer resumed")));
        QVERIFY(engine()->isTimerRunning());
    }

    // A clock on screen ticks once a second while the session runs; a hidden one, a paused or a
    // stopped session's does not tick at all.
    void clockTicksOnlyWhileShownAndRunning()
    {
        RunningClock shown;
        RunningClock hidden;
        hidden.setActive(false);
        QSignalSpy shownTicks(&shown, &RunningClock::textChanged);
        QSignalSpy hiddenTicks(&hidden, &RunningClock::textChanged);
        QVERIFY(!shown.isTicking());
        QVERIFY(start());
        Clock::advance(65s);
        QCOMPARE(shown.text(), QStringLiteral("00:01:05"));
        QCOMPARE(shownTicks.size(), 65);
        QVERIFY(!hidden.isTicking());
        QCOMPARE(hiddenTicks.size(), 0);
        hidden.setActive(true); // shown now: the current value at once
        QCOMPARE(hidden.text(), QStringLiteral("00:01:05"));

        Clock::advance(5min); // idle: paused at 5 minutes
        QVERIFY(engine()->isTimerPaused());
        QVERIFY(!shown.isTicking());
        QCOMPARE(shown.text(), QStringLiteral("00:05:00"));
        QVERIFY(awaitTask(engine()->stopTimer()));
        QCOMPARE(shown.text(), QStringLiteral("00:00:00"));
        QVERIFY(!shown.isTicking());
    }

    // The last minutes of a session reach the server: a final request at stop with the final
    // interval's counts, unless a capture was taken less than 3 s before.
    void stopQueuesAFinalScreenshotWithTheLastCounts()
    {
        env->setSettings(settings({{"screenshot_time_interval", 5}, {"idle_threshold", 0}}));
        QueuedCaptures captures;
        QVERIFY(start());
        Clock::advance(10s);
        for (int i = 0; i < 3; ++i)
            engine()->recordKeystroke();
        engine()->recordMouseMovement(40);
        Clock::advance(100s);
        const int before = ScreenshotQueueService::instance()->queueLength();
        QVERIFY(awaitTask(engine()->stopTimer()));
        QCOMPARE(captures.offsets(origin), (QList<qint64>{10, 110}));
        const ScreenshotUpload &last = captures.uploads().last();
        QCOMPARE(last.keystrokeCount, 3);
        QCOMPARE(last.mouseMovementPixels, 40);
        // The final interval's seconds (the one-second check at 10 s may count after the shot):
        // the one second with input is active, every other one idle.
        QCOMPARE(last.activeTimeSeconds, 1);
        QVERIFY2(last.idleTimeSeconds >= 99 && last.idleTimeSeconds <= 100, qPrintable(QString::number(last.idleTimeSeconds)));
        QCOMPARE(ScreenshotQueueService::instance()->queueLength(), before + 1);

        captures.clear();
        QVERIFY(start());
        Clock::advance(11s);
        QVERIFY(awaitTask(engine()->stopTimer()));
        QCOMPARE(captures.count(), 1);
    }

    // Settings with members of the wrong type never stop a session; each falls back as it should.
    void wrongTypedSettings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("line");
        QTest::newRow("interval as text keeps the last interval")
            << QByteArray("{\"screenshot_time_interval\": \"ten\"}") << qint64(120) << "all"
            << "Error fetching settings from server: \"screenshot_time_interval\" is not a number: ten";
        QTest::newRow("not an object leaves the cache")
            << QByteArray("[1, 2]") << qint64(120) << "active" << "Failed to fetch settings: ";
        QTest::newRow("random as text is fixed timing, mode as number is all")
            << QByteArray("{\"screenshot_time_interval\": 1, \"is_random_screenshot\": \"true\", \"capture_mode\": 3}")
            << qint64(60) << "all" << "Fixed screenshot interval in seconds: 60";
    }
    void wrongTypedSettings()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, period);
        QFETCH(QString, mode);
        QFETCH(QString, line);
        // A good fetch first: 2 minutes and the "active" mode.
        env->setSettings(settings({{"screenshot_time_interval", 2}, {"capture_mode", "active"}}));
        QVERIFY(start());
        QVERIFY(awaitTask(engine()->stopTimer()));
        Clock::advance(31min);
        env->server().setReply(QString::fromLatin1(EngineTestEnv::settingsPath), HttpTestServer::json(body));
        LogCapture log;
        QueuedCaptures captures;
        const QDateTime sessionStart = Clock::now();
        QVERIFY(start());
        QVERIFY2(log.anyContains(line), qPrintable(log.lines().join('\n')));
        for (qint64 left = period + 1; left > 0; left -= 30) {
            Clock::advance(std::chrono::seconds(std::min<qint64>(30, left)));
            engine()->recordKeystroke();
        }
        QCOMPARE(captures.offsets(sessionStart), (QList<qint64>{10, period}));
        QCOMPARE(captures.modes(), (QStringList{mode, mode}));
    }

    // The screens bind to the engine through the QML singleton.
    void qmlSeesTheSameEngine()
    {
        QQmlEngine qml;
        QQmlComponent component(&qml);
        component.setData("import QtQuick\nimport Quorvel\nQtObject {\n"
                          "  property bool running: TrackingEngine.isTimerRunning\n"
                          "  property var task: TrackingEngine.currentTaskName\n"
                          "  property var clock: RunningClock {}\n"
                          "  property string mode: HybridActivityTracker.trackingMode\n}",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("running").toBool(), false);
        QVERIFY(object->property("task").isNull());
        QVERIFY(start());
        Clock::advance(65s);
        engine()->recordKeystroke();
        QCOMPARE(object->property("running").toBool(), true);
        QCOMPARE(object->property("task").toString(), QStringLiteral("Write report"));
        QCOMPARE(object->property("clock").value<QObject *>()->property("text").toString(), QStringLiteral("00:01:05"));
        QCOMPARE(object->property("mode").toString(), QStringLiteral("appOnly"));
    }

    void settingsAreCachedForThirtyMinutes()
    {
        QVERIFY(start());
        QVERIFY(awaitTask(engine()->stopTimer()));
        env->server().clearRequests();
        Clock::advance(10min);
        QVERIFY(start());
        QVERIFY(awaitTask(engine()->stopTimer()));
        QCOMPARE(env->server().requests().size(), 0);
        Clock::advance(21min);
        QVERIFY(start());
        QCOMPARE(env->server().requests().size(), 1);
    }
};

QTEST_MAIN(TestEngineSession)
#include "tst_engine_session.moc"
