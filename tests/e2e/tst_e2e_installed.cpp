// The installed program, used as a user would: the project's .deb packages unpacked into a
// throw-away root, the installed quorvel-server serving a small organisation, and the installed
// quorvel on a two-monitor X desktop with a window manager and a notification daemon. The window
// is found through the accessibility tree and driven with synthesized pointer and keyboard input.
// The steps run in order and build on each other.

#include "atspi_tree.h"
#include "desktop_session.h"
#include "installed_packages.h"
#include "organisation_seed.h"
#include "server_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int shortWait = 15000;
constexpr int longWait = 40000;
// A kept screenshot is tried again a minute after it was kept.
constexpr int retryWait = 100000;
const QString app = QStringLiteral("quorvel");
const QString password = QStringLiteral("harbour tide 42");

} // namespace

class TestInstalledProgram : public QObject
{
    Q_OBJECT

private:
    InstalledPackages m_installed;
    std::unique_ptr<DesktopSession> m_desktop;
    QTemporaryDir m_serverData;
    std::unique_ptr<ServerProcess> m_server;
    OrganisationSeed m_seed;
    std::unique_ptr<AtspiTree> m_tree;
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QProcess> m_otherWindow;
    QString m_programOutput;

    bool startProgram()
    {
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment env = m_desktop->environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The icon theme and desktop entries of the unpacked root come first, as /usr/share would.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), m_installed.shareDir() + QStringLiteral(":/usr/share"));
        // Accessibility on, as a screen reader's session has it (this desktop has no settings
        // service to keep the bus's own switch).
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        for (const QString &var : {QStringLiteral("QUORVEL_SOURCE_DIR"), QStringLiteral("QUORVEL_BUILD_DIR")})
            env.remove(var);
        m_program->setProcessEnvironment(env);
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        // Started from the home directory, as a desktop launcher does: nothing may depend on
        // the source tree being the working directory.
        m_program->setWorkingDirectory(m_desktop->home());
        m_program->start(m_installed.program(), {});
        return m_program->waitForStarted(10000);
    }

    QString programOutput()
    {
        if (m_program)
            m_programOutput += QString::fromUtf8(m_program->readAll());
        return m_programOutput;
    }

    std::optional<AtspiTree::Element> waitFor(const QString &role, const QString &name, int timeout = shortWait)
    {
        std::optional<AtspiTree::Element> found;
        (void)QTest::qWaitFor([&] {
            found = m_tree->find(app, role, name);
            return found.has_value() && !found->extents.isEmpty();
        }, timeout);
        return found;
    }

    QString why(const QString &what)
    {
        return QStringLiteral("%1\n--- window ---\n%2--- program ---\n%3").arg(what, m_tree->dump(app), programOutput().right(3000));
    }

    // A user's click in the middle of what they see.
    bool click(const AtspiTree::Element &e)
    {
        const QPoint c = e.extents.center();
        return m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(c.x()), QString::number(c.y()),
                                                          QStringLiteral("click"), QStringLiteral("1")});
    }

    bool type(const QString &text)
    {
        return m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                                          QStringLiteral("--"), text});
    }

    bool key(const QString &keys)
    {
        return m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    }

    // Clicks a text field and types into it.
    bool fill(const QString &fieldName, const QString &text)
    {
        const auto field = waitFor(QStringLiteral("text"), fieldName);
        if (!field)
            return false;
        return click(*field) && type(text)
            && QTest::qWaitFor([&] { return m_tree->text(field->node).endsWith(text.right(1)); }, shortWait);
    }

    // The server's log reaches this process through a pipe, a moment after the client's answer.
    bool serverLogged(const QString &line, int timeout = shortWait)
    {
        return QTest::qWaitFor([&] { return m_server->output().contains(line); }, timeout);
    }

    // The first showing list entry or button whose name begins with `prefix` (tiles name their
    // figures after the title).
    std::optional<AtspiTree::Element> waitForPrefix(const QString &prefix, int timeout = shortWait)
    {
        std::optional<AtspiTree::Element> found;
        (void)QTest::qWaitFor([&] {
            found = m_tree->find(app, [&](const AtspiTree::Element &e) {
                return (e.role == QLatin1String("list item") || e.role == QLatin1String("push button"))
                    && e.name.startsWith(prefix) && !e.extents.isEmpty();
            });
            return found.has_value();
        }, timeout);
        return found;
    }

    bool clickButton(const QString &name, int timeout = shortWait)
    {
        const auto button = waitFor(QStringLiteral("push button"), name, timeout);
        return button && click(*button);
    }

    // The timesheets of the seeded user's measuring task, as the server reports them.
    QList<ServerProcess::Timesheet> measureSheets() { return m_server->reportOf(m_seed.measureTaskId); }

    QString reportText()
    {
        return m_server->admin({QStringLiteral("report")}).out;
    }

    // Waits until the server holds `count` timesheets for the task, the last with `images` images.
    bool waitForSheets(int count, int images, int timeout = longWait)
    {
        return QTest::qWaitFor([&] {
            const auto sheets = measureSheets();
            return sheets.size() == count && sheets.last().screenshots.size() >= images;
        }, timeout);
    }

    // The running clock of the task screen, "Elapsed 00:01:05", in seconds (-1: not shown).
    int elapsedSeconds()
    {
        const auto label = m_tree->find(app, [](const AtspiTree::Element &e) {
            return e.role == QLatin1String("label") && e.name.startsWith(QLatin1String("Elapsed "));
        });
        if (!label)
            return -1;
        const QStringList parts = label->name.mid(8).split(QLatin1Char(':'));
        return parts.size() == 3 ? parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt() : -1;
    }

    qsizetype keptCount() { return programOutput().count(QStringLiteral("Screenshot kept for a later upload")); }

    bool programLogged(const QString &text, int timeout = longWait)
    {
        return QTest::qWaitFor([&] { return programOutput().contains(text); }, timeout);
    }

    // Input in another program's window, on the second monitor: the system-wide activity.
    void workInAnotherWindow(int keys)
    {
        m_otherWindow = std::make_unique<QProcess>();
        m_otherWindow->setProcessEnvironment(m_desktop->environment());
        m_otherWindow->start(QStringLiteral("xmessage"), {QStringLiteral("-buttons"), QString(), QStringLiteral("-geometry"),
                                                          QStringLiteral("400x150+2300+300"), QStringLiteral("Other work")});
        QVERIFY(m_otherWindow->waitForStarted(5000));
        QByteArray found;
        QVERIFY(QTest::qWaitFor([&] {
            return m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), QStringLiteral("^xmessage$")}, &found);
        }, shortWait));
        QVERIFY(m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("2500"), QStringLiteral("370"),
                                                           QStringLiteral("click"), QStringLiteral("1")}));
        for (int i = 0; i < 5; ++i)
            QVERIFY(m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                                                               QStringLiteral("20"), QStringLiteral("10")}));
        QVERIFY(type(QStringLiteral("x").repeated(keys)));
    }

    QString preference(const QString &key)
    {
        QFile file(m_desktop->home() + QStringLiteral("/.config/quorvel/preferences.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(key).toVariant().toString();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_installed.install(qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/packages"), &error), qPrintable(error));
        m_desktop = DesktopSession::start({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)}, &error);
        QVERIFY2(m_desktop, qPrintable(error));

        QVERIFY(m_serverData.isValid());
        m_server = std::make_unique<ServerProcess>(m_serverData.path());
        m_server->setProgram(m_installed.server());
        QVERIFY2(m_seed.create(*m_server, &error), qPrintable(error));
        QCOMPARE(m_server->admin({QStringLiteral("set-password"), m_seed.login}, password.toUtf8() + '\n').exitCode, 0);
        // Every monitor as its own image; idle after one minute (the shortest the server offers).
        for (const auto &[key, value] : {std::pair{"capture_mode", "individual"}, {"idle_threshold", "1"},
                                         {"screenshot_time_interval", "10"}, {"is_random_screenshot", "false"}}) {
            const ServerProcess::Run run = m_server->admin({QStringLiteral("set-setting"), QLatin1String(key), QLatin1String(value)});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        QVERIFY2(m_server->start(&error), qPrintable(error));

        m_tree = std::make_unique<AtspiTree>(m_desktop->busAddress());
        QVERIFY2(m_tree->connect(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        if (m_otherWindow) {
            m_otherWindow->kill();
            m_otherWindow->waitForFinished(3000);
        }
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(5000);
        }
        // QUORVEL_E2E_VERBOSE=1: everything the program said, across its restart.
        if (qEnvironmentVariableIsSet("QUORVEL_E2E_VERBOSE"))
            qInfo().noquote() << programOutput();
        else if (QTest::currentTestFailed())
            qInfo().noquote() << programOutput().right(5000);
    }

    // Started from the menu's entry: the window belongs to it and carries the theme's icon.
    void windowMatchesItsDesktopEntry()
    {
        // The full path: KWin compares it with the running program's own (the package is unpacked
        // under root(), so that is what starts here).
        QCOMPARE(m_installed.desktopEntry(QStringLiteral("Exec")), QStringLiteral("/usr/bin/quorvel"));
        QVERIFY2(startProgram(), qPrintable(m_program->errorString()));
        QVERIFY2(waitFor(QStringLiteral("frame"), QStringLiteral("Quorvel"), longWait), qPrintable(why("no Quorvel window")));

        QByteArray ids;
        QVERIFY(QTest::qWaitFor([&] {
            return m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), QStringLiteral("^Quorvel$")}, &ids);
        }, shortWait));
        const QString window = QString::fromLatin1(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        QByteArray props;
        QVERIFY(m_desktop->run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")}, &props));
        // WM_CLASS(STRING) = "instance", "class": the class is what StartupWMClass names.
        const QString wmClass = QString::fromLatin1(props).section(QLatin1Char('"'), 3, 3);
        QCOMPARE(wmClass, m_installed.desktopEntry(QStringLiteral("StartupWMClass")));
        QVERIFY(m_desktop->run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")}, &props));
        QVERIFY2(props.contains("Icon ("), props.left(200).constData());
    }

    // First screen: the server's address, typed and checked against the real server.
    void serverAddress()
    {
        QVERIFY2(fill(QStringLiteral("Server URL"), m_server->baseUrl()), qPrintable(why("cannot type the server address")));
        const auto check = waitFor(QStringLiteral("push button"), QStringLiteral("Check URL"));
        QVERIFY(check);
        QVERIFY(click(*check));
        QVERIFY2(waitFor(QStringLiteral("text"), QStringLiteral("Username"), longWait), qPrintable(why("no sign-in screen")));
        QCOMPARE(preference(QStringLiteral("base_url")), m_server->baseUrl());
        QVERIFY2(serverLogged(QStringLiteral("POST /quorvel/api/check_url 200")), qPrintable(m_server->output()));
    }

    void signIn()
    {
        QVERIFY2(fill(QStringLiteral("Username"), m_seed.login), qPrintable(why("cannot type the user name")));
        // The password field as a screen reader finds it: Qt withholds the name of a field that
        // masks its text, so its purpose is in the description.
        std::optional<AtspiTree::Element> field;
        QVERIFY2(QTest::qWaitFor([&] {
            field = m_tree->find(app, [](const AtspiTree::Element &e) {
                return e.role == QLatin1String("text") && (e.name == QLatin1String("Password") || e.description == QLatin1String("Password"));
            });
            return field.has_value();
        }, shortWait), qPrintable(why("the password field says nothing of its purpose")));
        // On to it with the keyboard, as most people do.
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY(type(password));
        QVERIFY(QTest::qWaitFor([&] { return m_tree->text(field->node).size() == password.size(); }, shortWait));
        const auto signIn = waitFor(QStringLiteral("push button"), QStringLiteral("Sign in"));
        QVERIFY(signIn);
        QVERIFY(click(*signIn));
        QVERIFY2(serverLogged(QStringLiteral("POST /quorvel/api/authenticate 200"), longWait),
                 qPrintable(why("the server saw no successful sign-in:\n" + m_server->output())));
        // The sign-in screen goes away once the key is stored.
        QVERIFY2(QTest::qWaitFor([&] { return !m_tree->find(app, QStringLiteral("push button"), QStringLiteral("Sign in")); }, longWait),
                 qPrintable(why("still on the sign-in screen")));
        QVERIFY(!programOutput().contains(password));
    }

    void projectAndTask()
    {
        const auto project = waitForPrefix(QStringLiteral("Harbour Survey,"), longWait);
        QVERIFY2(project, qPrintable(why("no project tile")));
        QVERIFY(click(*project));
        const auto task = waitForPrefix(QStringLiteral("Measure depths,"), longWait);
        QVERIFY2(task, qPrintable(why("no task tile")));
        QVERIFY(click(*task));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Start Timer"), longWait), qPrintable(why("no task detail screen")));
    }

    // Ten seconds after the start, the first screenshot reaches the server: one image per
    // monitor, with the input made meanwhile in another program's window.
    void firstScreenshot()
    {
        QVERIFY(clickButton(QStringLiteral("Start Timer")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Stop Timer")), qPrintable(why("the timer did not start")));
        constexpr int keys = 12;
        workInAnotherWindow(keys);
        QVERIFY2(waitForSheets(1, 2), qPrintable(why("no screenshot on the server:\n" + reportText())));
        const ServerProcess::Timesheet sheet = measureSheets().constFirst();
        QList<QSize> sizes;
        for (const ServerProcess::Screenshot &shot : sheet.screenshots)
            sizes.append(QSize(shot.width, shot.height));
        QCOMPARE(sizes, (QList<QSize>{QSize(1920, 1080), QSize(1280, 1024)}));
        static const QRegularExpression counts(QStringLiteral("^keystrokes (\\d+)  clicks (\\d+)  mouse movement (\\d+) px"));
        const auto m = counts.match(sheet.activity);
        QVERIFY2(m.hasMatch(), qPrintable(sheet.activity));
        QVERIFY2(m.captured(1).toInt() >= keys && m.captured(2).toInt() >= 1 && m.captured(3).toInt() > 0, qPrintable(sheet.activity));
    }

    // No input for the server's one-minute threshold: the session pauses and says so.
    void idlePause()
    {
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Resume Timer"), 100000), qPrintable(why("no idle pause")));
        QVERIFY2(programLogged(QStringLiteral("pausing screenshots")), qPrintable(why("no pause in the log")));
        QVERIFY2(m_desktop->notifications().join(QLatin1Char('\n')).contains(QStringLiteral("Timer Paused - Idle")),
                 qPrintable(m_desktop->notifications().join(QLatin1Char('\n'))));
    }

    // Resumed and stopped: the task screen's clock, the stop notification's total, the seconds the
    // uploads counted and the time the server credits tell the same time.
    void resumeAndStop()
    {
        QVERIFY(clickButton(QStringLiteral("Resume Timer")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Stop Timer")), qPrintable(why("not resumed")));
        QVERIFY(clickButton(QStringLiteral("Stop Timer")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Start Timer"), longWait), qPrintable(why("not stopped")));
        QVERIFY(programLogged(QStringLiteral("Timer resumed")));
        // The last screenshot, taken at the stop, joins the first on the session's timesheet.
        QVERIFY2(waitForSheets(1, 4), qPrintable(why("no last screenshot on the server:\n" + reportText())));
        const ServerProcess::Timesheet sheet = measureSheets().constFirst();
        QCOMPARE(sheet.uploads, 2);

        const int clock = elapsedSeconds();
        const QString shown = m_desktop->notifications().join(QLatin1Char('\n'));
        static const QRegularExpression total(QStringLiteral("Total time tracked: (\\d+):(\\d\\d):(\\d\\d)"));
        const auto t = total.match(shown);
        QVERIFY2(t.hasMatch(), qPrintable(shown));
        QCOMPARE(t.captured(1).toInt() * 3600 + t.captured(2).toInt() * 60 + t.captured(3).toInt(), clock);
        static const QRegularExpression counted(QStringLiteral("active (\\d+) s  idle (\\d+) s$"));
        const auto c = counted.match(sheet.activity);
        QVERIFY2(c.hasMatch(), qPrintable(sheet.activity));
        // The uploads count the session's seconds, one a second: a part of one may fall either way
        // at the start, the pause, the resume and the stop.
        const int uploaded = c.captured(1).toInt() + c.captured(2).toInt();
        QVERIFY2(qAbs(uploaded - clock) <= 2, qPrintable(QStringLiteral("clock %1 s, uploads %2").arg(clock).arg(sheet.activity)));
        // The server credits the counted seconds in whole minutes, each span of the session (before
        // and after the pause) to the nearest minute: up to half a minute off each, and a part of
        // a second at either end (two spans of about half a minute each may both round to none).
        const QStringList hm = sheet.tracked.split(QLatin1Char(':'));
        const int credited = (hm.value(0).toInt() * 60 + hm.value(1).toInt()) * 60;
        qInfo().noquote() << QStringLiteral("clock and stop notification %1 s, uploads %2 s, server %3").arg(clock).arg(uploaded).arg(sheet.tracked);
        QVERIFY2(qAbs(credited - clock) <= 2 * 30 + 2, qPrintable(QStringLiteral("clock %1 s, server %2").arg(clock).arg(sheet.tracked)));
    }

    // The server dies in the middle of a session and comes back after it ended. The network
    // never went away and nothing else is uploaded, yet what was kept arrives by itself.
    void serverKilledDuringSession()
    {
        QVERIFY(clickButton(QStringLiteral("Start Timer")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Stop Timer")), qPrintable(why("the timer did not start")));
        const qsizetype kept = keptCount();
        m_server->kill();
        // The first screenshot, then the last one at the stop, both while the server is away.
        QVERIFY2(QTest::qWaitFor([&] { return keptCount() > kept; }, longWait), qPrintable(why("nothing kept while the server is down")));
        // A stop within 3 s of a capture takes no last screenshot.
        QVERIFY2(QTest::qWaitFor([&] { return elapsedSeconds() >= 15; }, shortWait), qPrintable(why("the clock does not run")));
        QVERIFY(clickButton(QStringLiteral("Stop Timer")));
        QVERIFY2(waitFor(QStringLiteral("push button"), QStringLiteral("Start Timer"), longWait), qPrintable(why("not stopped")));
        QVERIFY2(QTest::qWaitFor([&] { return keptCount() > kept + 1; }, longWait), qPrintable(why("the last screenshot was not kept")));
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        QVERIFY2(waitForSheets(2, 4, retryWait), qPrintable(why("the kept screenshots did not arrive:\n" + reportText())));
        // One timesheet for the session: the second kept upload went with the id the first got.
        QCOMPARE(measureSheets().constLast().uploads, 2);
    }

    // Quorvel itself is killed while screenshots wait for the server; started again, it sends them.
    void programKilledWithScreenshotsPending()
    {
        m_server->kill();
        const qsizetype kept = keptCount();
        QVERIFY(clickButton(QStringLiteral("Start Timer")));
        QVERIFY2(QTest::qWaitFor([&] { return keptCount() > kept; }, longWait), qPrintable(why("nothing kept while the server is down")));
        m_program->kill();
        m_program->waitForFinished(5000);
        programOutput(); // what it said before it died
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        QVERIFY2(startProgram(), qPrintable(m_program->errorString()));
        QVERIFY2(waitForSheets(3, 2), qPrintable(why("the pending screenshot did not arrive:\n" + reportText())));
    }

    // Across the whole road: every screenshot the program took is on the server, exactly once.
    void everyScreenshotOnce()
    {
        QVERIFY2(programLogged(QStringLiteral("All offline screenshots synced successfully")), qPrintable(why("the offline list did not empty")));
        static const QRegularExpression capturedLine(QStringLiteral("^Captured (\\d+) individual monitor screenshots"),
                                                     QRegularExpression::MultilineOption);
        int captures = 0;
        int imagesTaken = 0;
        for (auto it = capturedLine.globalMatch(programOutput()); it.hasNext();) {
            ++captures;
            imagesTaken += it.next().captured(1).toInt();
        }
        QSet<QString> seen;
        int uploads = 0;
        for (const ServerProcess::Timesheet &sheet : measureSheets()) {
            uploads += sheet.uploads;
            for (const ServerProcess::Screenshot &shot : sheet.screenshots) {
                const QString key = QStringLiteral("%1 %2x%3").arg(shot.captured).arg(shot.width).arg(shot.height);
                QVERIFY2(!seen.contains(key), qPrintable(QStringLiteral("twice: ") + key + QLatin1Char('\n') + reportText()));
                seen.insert(key);
            }
        }
        QVERIFY2(captures >= 5, qPrintable(QString::number(captures)));
        QCOMPARE(uploads, captures);
        QCOMPARE(int(seen.size()), imagesTaken);
        QCOMPARE(imagesTaken, 2 * captures); // both monitors of every capture
    }
};

QTEST_GUILESS_MAIN(TestInstalledProgram)
#include "tst_e2e_installed.moc"
