// A paused session carried through a server outage by the real program: quorvel on an X desktop
// (window manager, notification daemon, accessibility bus), the real quorvel-server on loopback.
// The screen saver's lock pauses the session at once. The banner over the projects screen tells
// the pause to a screen reader; with the server stopped, the task screen opens from the session
// itself and resumes and stops it; once the server is back, the screenshots kept meanwhile arrive
// and the server credits what the clock showed. The steps run in order and build on each other.

#include "atspi_tree.h"
#include "desktop_session.h"
#include "organisation_seed.h"
#include "program_run.h"
#include "program_sign_in.h"
#include "server_process.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int shortWait = 15000;
constexpr int longWait = 40000;
// A kept screenshot is tried again a minute after it was kept.
constexpr int retryWait = 100000;
constexpr int intervalSeconds = 60;
const QString app = QStringLiteral("quorvel");

// "00:01:05" in seconds; -1 when the text is no clock.
int clockSeconds(const QString &text)
{
    static const QRegularExpression clock(QStringLiteral("^(\\d+):(\\d\\d):(\\d\\d)$"));
    const auto m = clock.match(text);
    return m.hasMatch() ? m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt() : -1;
}

} // namespace

class TestPausedSessionOffline : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DesktopSession> m_desktop;
    QTemporaryDir m_serverData;
    std::unique_ptr<ServerProcess> m_server;
    OrganisationSeed m_seed;
    std::unique_ptr<ProgramRun> m_program;
    std::unique_ptr<AtspiTree> m_tree;
    QString m_pausedClock; // the clock when the session paused
    QString m_stoppedClock; // the clock of the paused session that was stopped
    bool m_broken = false;  // a step failed: the ones after it cannot run

    QString why(const QString &what)
    {
        return QStringLiteral("%1\n--- window ---\n%2--- program ---\n%3").arg(what, m_tree->dump(app), m_program->output().right(4000));
    }

    std::optional<AtspiTree::Element> waitFor(const std::function<bool(const AtspiTree::Element &)> &match, int timeout = shortWait)
    {
        std::optional<AtspiTree::Element> found;
        (void)QTest::qWaitFor([&] {
            found = m_tree->find(app, match);
            return found.has_value() && !found->extents.isEmpty();
        }, timeout);
        return found;
    }
    std::optional<AtspiTree::Element> waitFor(const QString &role, const QString &name, int timeout = shortWait)
    {
        return waitFor([&](const AtspiTree::Element &e) { return e.role == role && e.name == name; }, timeout);
    }
    std::optional<AtspiTree::Element> waitForPrefix(const QString &prefix, int timeout = shortWait)
    {
        return waitFor([&](const AtspiTree::Element &e) { return e.name.startsWith(prefix); }, timeout);
    }
    bool gone(const QString &role, const QString &name)
    {
        return QTest::qWaitFor([&] { return !m_tree->find(app, role, name); }, shortWait);
    }

    // A user's click in the middle of what they see.
    bool click(const std::optional<AtspiTree::Element> &e)
    {
        if (!e)
            return false;
        const QPoint c = e->extents.center();
        return m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                                                          QStringLiteral("click"), QStringLiteral("1")});
    }
    bool clickButton(const QString &name) { return click(waitFor(QStringLiteral("push button"), name)); }
    // Clicks the element named `prefix...` until an element named `nextPrefix...` shows: a list
    // that is still settling may take the first click for a drag.
    bool clickThrough(const QString &prefix, const QString &nextPrefix)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (click(waitForPrefix(prefix, longWait)) && waitForPrefix(nextPrefix, 5000))
                return true;
        return false;
    }

    // The task screen's clock, "Elapsed 00:01:05", as its text; empty while none is shown.
    QString elapsed()
    {
        const auto label = m_tree->find(app, [](const AtspiTree::Element &e) {
            return e.role == QLatin1String("label") && e.name.startsWith(QLatin1String("Elapsed "));
        });
        return label ? label->name.mid(8) : QString();
    }

    // The desktop's screen saver starts or ends, as a locker announces it on the session bus.
    void setScreenLocked(bool locked)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_desktop->busAddress(), QStringLiteral("screen-saver"));
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                         QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
        signal << locked;
        QVERIFY2(bus.send(signal), qPrintable(bus.lastError().message()));
    }

    bool programLogged(const QString &text, qsizetype times = 1, int timeout = longWait)
    {
        return QTest::qWaitFor([&] { return m_program->output().count(text) >= times; }, timeout);
    }

    QList<ServerProcess::Timesheet> measureSheets() { return m_server->reportOf(m_seed.measureTaskId); }

private slots:
    void initTestCase()
    {
        QString error;
        m_desktop = DesktopSession::start({QRect(0, 0, 1600, 1000)}, &error);
        QVERIFY2(m_desktop, qPrintable(error));
        QVERIFY(m_serverData.isValid());
        m_server = std::make_unique<ServerProcess>(m_serverData.path());
        QVERIFY2(m_seed.create(*m_server, &error), qPrintable(error));
        // A screenshot a minute; no idle pause within the test (the lock pauses).
        for (const auto &[key, value] : {std::pair{"screenshot_time_interval", "1"}, {"idle_threshold", "30"}}) {
            const ServerProcess::Run run = m_server->admin({QStringLiteral("set-setting"), QLatin1String(key), QLatin1String(value)});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        QVERIFY2(m_server->start(&error), qPrintable(error));

        // Signed in as the program signs in, into the desktop user's preferences (no keyring here).
        const QString home = m_desktop->home();
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
        QVERIFY2(signInAsProgram(m_server->baseUrl(), m_seed, &error), qPrintable(error));

        m_program = std::make_unique<ProgramRun>(*m_desktop);
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        QVERIFY2(m_program->start(env, &error), qPrintable(error));
        m_tree = std::make_unique<AtspiTree>(m_desktop->busAddress());
        QVERIFY2(m_tree->connect(&error), qPrintable(error));
    }

    void init()
    {
        if (m_broken)
            QSKIP("an earlier step failed");
    }
    void cleanup() { m_broken = m_broken || QTest::currentTestFailed(); }

    void cleanupTestCase()
    {
        if (m_program && (m_broken || qEnvironmentVariableIsSet("QUORVEL_E2E_VERBOSE")))
            qInfo().noquote() << m_program->output().right(8000);
        m_program.reset();
        if (m_server)
            m_server->stop();
    }

    // Started, and its first screenshot on the server.
    void sessionStarts()
    {
        QVERIFY2(clickThrough(QStringLiteral("Harbour Survey,"), QStringLiteral("Measure depths,")), qPrintable(why("no task tile")));
        QVERIFY2(clickThrough(QStringLiteral("Measure depths,"), QStringLiteral("Start Timer")), qPrintable(why("no Start Timer")));
        QVERIFY2(clickButton(QStringLiteral("Start Timer")), qPrintable(why("no Start Timer")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Stop Timer")), qPrintable(why("the timer did not start")));
        QVERIFY2(QTest::qWaitFor([&] { return measureSheets().value(0).uploads >= 1; }, longWait),
                 qPrintable(why("no screenshot on the server")));
    }

    // A minute and more into the session the screen locks: paused at once, in the warning state
    // on the banner over the projects screen, which a screen reader hears as paused with the
    // frozen clock and the time the pause began.
    void lockPausesAndTheBannerSaysSo()
    {
        QVERIFY2(QTest::qWaitFor([&] { return clockSeconds(elapsed()) >= 75; }, 90000), qPrintable(why("the clock does not run")));
        setScreenLocked(true);
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Resume Timer")), qPrintable(why("the lock did not pause")));
        m_pausedClock = elapsed();
        QVERIFY(clockSeconds(m_pausedClock) >= 75);
        QTest::qWait(1100);
        QCOMPARE(elapsed(), m_pausedClock); // frozen

        for (int i = 0; i < 2; ++i) // task screen -> tasks -> projects
            QVERIFY2(clickButton(QStringLiteral("Back")), qPrintable(why("no way back")));
        QVERIFY2(waitForPrefix(QStringLiteral("Harbour Survey,")), qPrintable(why("not on the projects screen")));
        const QString prefix = QStringLiteral("Paused timer: Measure depths, %1, Paused (idle) since ").arg(m_pausedClock);
        const auto banner = waitForPrefix(prefix);
        QVERIFY2(banner, qPrintable(why(QStringLiteral("no paused banner: ") + prefix)));
        QCOMPARE(banner->role, QStringLiteral("push button"));
        static const QRegularExpression since(QStringLiteral("since \\d{1,2}:\\d\\d(\\s?[AP]M)?\\. Open task$"));
        QVERIFY2(since.match(banner->name).hasMatch(), qPrintable(banner->name));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Resume timer")), qPrintable(why("no Resume on the banner")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Stop timer")), qPrintable(why("no Stop on the banner")));
        QVERIFY(m_program->output().contains(QStringLiteral("The screen is locked - pausing the timer")));
    }

    // The server stops. The banner still opens the task: its details cannot load and say so
    // with Retry, while the clock, Resume and Stop work from the session itself.
    void resumeAndStopWithTheServerDown()
    {
        m_server->stop();
        setScreenLocked(false);
        QVERIFY2(click(waitForPrefix(QStringLiteral("Paused timer: Measure depths,"))), qPrintable(why("no banner to open")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Retry"), longWait), qPrintable(why("no Retry for the details")));
        QVERIFY2(waitForPrefix(QStringLiteral("Task details could not be loaded")), qPrintable(why("the details' failure is not told")));
        QCOMPARE(elapsed(), m_pausedClock);
        QVERIFY(waitFor(QStringLiteral("push button"), QStringLiteral("Stop Timer")));

        QVERIFY2(clickButton(QStringLiteral("Resume Timer")), qPrintable(why("no Resume Timer")));
        QVERIFY2(gone(QStringLiteral("push button"), QStringLiteral("Resume Timer")), qPrintable(why("not resumed")));
        const int resumedAt = clockSeconds(m_pausedClock);
        QVERIFY2(QTest::qWaitFor([&] { return clockSeconds(elapsed()) >= resumedAt + 5; }, shortWait),
                 qPrintable(why("the clock does not run after Resume")));
        // Counting went on from the frozen figure: nothing of the pause was added.
        QVERIFY2(clockSeconds(elapsed()) <= resumedAt + 8, qPrintable(elapsed()));

        // Paused once more, and stopped while paused.
        setScreenLocked(true);
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Resume Timer")), qPrintable(why("the lock did not pause")));
        m_stoppedClock = elapsed();
        const qsizetype kept = m_program->output().count(QStringLiteral("Screenshot kept for a later upload"));
        QVERIFY2(clickButton(QStringLiteral("Stop Timer")), qPrintable(why("no Stop Timer")));
        QVERIFY2(programLogged(QStringLiteral("Screenshot kept for a later upload"), kept + 1),
                 qPrintable(why("the last screenshot was not kept")));
        QString shown;
        QVERIFY2(QTest::qWaitFor([&] {
            shown = m_desktop->notifications().join(QLatin1Char('\n'));
            return shown.contains(QStringLiteral("Timer Stopped"));
        }, shortWait), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("Total time tracked: ") + m_stoppedClock), qPrintable(m_stoppedClock + '\n' + shown));
        setScreenLocked(false);
    }

    // The server comes back: what was kept arrives by itself, on the session's one timesheet,
    // and the server credits the time the clock showed, within one screenshot interval.
    void keptUploadsArriveAndAgreeWithTheClock()
    {
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        QList<ServerProcess::Timesheet> sheets;
        QVERIFY2(QTest::qWaitFor([&] {
            sheets = measureSheets();
            return m_program->output().contains(QStringLiteral("All offline screenshots synced successfully"));
        }, retryWait), qPrintable(why("the kept screenshot did not arrive:\n" + m_server->admin({QStringLiteral("report")}).out)));
        sheets = measureSheets();
        QCOMPARE(sheets.size(), 1);
        const int captures = int(m_program->output().count(QStringLiteral("Screenshot queued successfully")));
        QCOMPARE(sheets.first().uploads, captures);
        const int credited = clockSeconds(sheets.first().tracked + QStringLiteral(":00"));
        const int clock = clockSeconds(m_stoppedClock);
        qInfo().noquote() << QStringLiteral("clock %1, stop notification %1, server %2").arg(m_stoppedClock, sheets.first().tracked);
        // The server counts whole minutes of the wall clock between captures: one interval of
        // difference, and the minute its rounding may add.
        QVERIFY2(qAbs(credited - clock) <= intervalSeconds + 59,
                 qPrintable(QStringLiteral("clock %1, server %2").arg(m_stoppedClock, sheets.first().tracked)));
    }
};

QTEST_GUILESS_MAIN(TestPausedSessionOffline)
#include "tst_e2e_paused_offline.moc"
