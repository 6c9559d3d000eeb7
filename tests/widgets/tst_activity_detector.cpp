#include <QtTest>

#include "screen_scenario.h"
#include "services/hybrid_activity_tracker.h"
#include "services/tracking_engine.h"

#include <QQuickWindow>

// Input that reaches the real window is counted once, as the in-app activity of a session.
class TestActivityDetector : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> m_app;
    std::unique_ptr<HttpTestServer> m_server;

    static TrackingEngine *engine() { return TrackingEngine::instance(); }

    static ActivityCounts counts() { return HybridActivityTracker::instance()->getActivityData(); }

    void send(QEvent *event) { QCoreApplication::sendEvent(m_app->window(), event); }
    void key(QEvent::Type type, Qt::Key k, bool autoRepeat = false)
    {
        QKeyEvent event(type, k, Qt::NoModifier, QString(), autoRepeat);
        send(&event);
    }
    void hover(QPointF position)
    {
        QMouseEvent event(QEvent::MouseMove, position, m_app->window()->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        send(&event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        send(&event);
    }

private slots:
    void init()
    {
        m_app = std::make_unique<AppHarness>();
        m_server = std::make_unique<HttpTestServer>();
        signIn(*m_app, *m_server);
        m_server->setReply(QStringLiteral("/quorvel/api/projects"), HttpTestServer::json(R"({"status":1,"projects":[]})"));
        QVERIFY(m_app->start());
        QVERIFY(m_app->waitForRoute(QStringLiteral("/projects")));
        QVERIFY(awaitTask(engine()->startTimer(1, 1, QStringLiteral("P"), QStringLiteral("T"))));
        QVERIFY(engine()->isTimerRunning());
        HybridActivityTracker::instance()->getAndResetActivityData();
    }
    void cleanup()
    {
        if (engine()->isTimerRunning())
            awaitTask(engine()->stopTimer());
        m_app.reset();
        m_server.reset();
    }

    void aKeyPressCountsOnce()
    {
        key(QEvent::KeyPress, Qt::Key_A);
        for (int i = 0; i < 20; ++i) // the keyboard repeats while the key is held
            key(QEvent::KeyPress, Qt::Key_A, true);
        key(QEvent::KeyRelease, Qt::Key_A);
        QCOMPARE(counts().keystrokes, 1);

        // A second key-down without a key-up in between counts nothing.
        key(QEvent::KeyPress, Qt::Key_B);
        key(QEvent::KeyPress, Qt::Key_B);
        key(QEvent::KeyRelease, Qt::Key_B);
        QCOMPARE(counts().keystrokes, 2);

        // Also through the platform's delivery path (focused controls see the key too).
        QTest::keyClick(m_app->window(), Qt::Key_C);
        QCOMPARE(counts().keystrokes, 3);
    }

    void pressesOfAnyButtonCount()
    {
        const QPoint centre(m_app->window()->width() / 2, m_app->window()->height() / 2);
        QTest::mouseClick(m_app->window(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseClick(m_app->window(), Qt::RightButton, Qt::NoModifier, centre);
        QCOMPARE(counts().clicks, 2);
    }

    void hoverDistances_data()
    {
        QTest::addColumn<QList<QPointF>>("path");
        QTest::addColumn<qint64>("movement");
        QTest::newRow("3-4-5") << QList<QPointF>{{10, 10}, {13, 14}} << qint64(5);
        QTest::newRow("2.12 rounds to 2") << QList<QPointF>{{10, 10}, {11.5, 11.5}} << qint64(2);
        QTest::newRow("2.5 rounds up") << QList<QPointF>{{10, 10}, {12.5, 10}} << qint64(3);
        QTest::newRow("exactly 1 counts nothing") << QList<QPointF>{{10, 10}, {11, 10}} << qint64(0);
        QList<QPointF> creep;
        for (int i = 0; i < 50; ++i)
            creep << QPointF(10 + 0.8 * i, 10);
        QTest::newRow("steps of 0.8 never count") << creep << qint64(0);
        QTest::newRow("first hover counts nothing") << QList<QPointF>{{300, 300}} << qint64(0);
    }
    void hoverDistances()
    {
        QFETCH(QList<QPointF>, path);
        QFETCH(qint64, movement);
        leave();
        for (const QPointF &p : path)
            hover(p);
        QCOMPARE(counts().movement, movement);
    }

    void leavingForgetsThePosition()
    {
        hover({10, 10});
        leave();
        hover({200, 10});
        QCOMPARE(counts().movement, 0);
    }

    // Stopped: nothing counted and the last position kept, so the next session's first hover
    // measures from it.
    void stoppedCountsNothingAndKeepsPosition()
    {
        hover({0, 0});
        QVERIFY(awaitTask(engine()->stopTimer()));
        hover({250, 0});
        key(QEvent::KeyPress, Qt::Key_D);
        key(QEvent::KeyRelease, Qt::Key_D);
        QVERIFY(awaitTask(engine()->startTimer(1, 1, QStringLiteral("P"), QStringLiteral("T"))));
        HybridActivityTracker::instance()->getAndResetActivityData();
        hover({501, 0});
        QCOMPARE(counts().movement, 501);
        QCOMPARE(counts().keystrokes, 0);
    }
};

QTEST_MAIN(TestActivityDetector)
#include "tst_activity_detector.moc"
