// The whole program on headless GNOME Shell and KWin, run as the desktop's own user the way a
// worker there runs it, against a real quorvel-server: the timer is started from its window
// (through the accessibility tree) while a full-screen window of a known picture is in front;
// the screenshots the server stored are checked pixel by pixel against that picture; with no
// input the session pauses after the server's one-minute threshold; input from a remote-control
// program (Mutter's remote desktop, KWin's fake input) reaches the program through the desktop's
// idle notice while it is paused; then it is resumed and stopped. On KWin the program runs from
// the path its desktop file names (what KWin's screenshot interface checks) and the uploads name
// the window in front. A refused GNOME grant ends in one notice and nothing uploaded.
#include "atspi_tree.h"
#include "capture_check.h"
#include "../fixtures/desktop_session.h" // the Wayland desktops (this folder has an X11 one)
#include "organisation_seed.h"
#include "pattern_window.h"
#include "program_sign_in.h"
#include "server_process.h"

#include "platform/preferences_store.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kShortWait = 15000;
constexpr int kLongWait = 45000;
// The pause comes a minute after the last input, at the next check.
constexpr int kIdleWait = 100000;
const QString kApp = QStringLiteral("quorvel");
const QString kPausedForInput = QStringLiteral("Activity detected but timer still paused - manual resume required");

enum class Desktop { Gnome, KWin };

QImage expectedPicture()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, 0xff000000u | PatternWindow::rgbAt(x, y));
    // The one monitor is the active one: framed.
    CaptureCheck::drawExpectedFrame(image, image.rect());
    return image;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

} // namespace

class TestE2eDesktops : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_scratch; // one per test function
    std::unique_ptr<ServerProcess> m_server;
    OrganisationSeed m_org;
    QString m_program; // the program's copy, in a folder the desktop's user can read
    std::unique_ptr<DesktopSession> m_desktop;
    std::unique_ptr<AtspiTree> m_tree;
    QProcess m_run;
    QString m_output;
    QElapsedTimer m_clock;

    QString output()
    {
        m_output += QString::fromUtf8(m_run.readAll());
        return m_output;
    }

    QString why(const QString &what)
    {
        return QStringLiteral("%1\n--- window ---\n%2--- program ---\n%3\n--- desktop ---\n%4")
            .arg(what, m_tree ? m_tree->dump(kApp) : QString(), output().right(4000), m_desktop ? m_desktop->logTail() : QString());
    }

    bool logged(const QString &text, int timeout, qsizetype from = 0)
    {
        return QTest::qWaitFor([&] { return output().indexOf(text, from) >= 0; }, timeout);
    }

    void note(const char *step) { qInfo("%5.1f s: %s", m_clock.elapsed() / 1000.0, step); }

    // The built program with its library and assets, copied where the desktop's user may run it.
    void copyProgram()
    {
        const QString bin = qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin");
        const QString dir = m_scratch->filePath(QStringLiteral("programs"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/lib")));
        m_program = dir + QStringLiteral("/quorvel");
        QVERIFY(QFile::copy(bin + QStringLiteral("/quorvel"), m_program));
        QVERIFY(QFile::copy(bin + QStringLiteral("/lib/libpixvane.so"), dir + QStringLiteral("/lib/libpixvane.so")));
        QVERIFY(copyTree(bin + QStringLiteral("/data"), dir + QStringLiteral("/data")));
        for (const QString &path : {m_scratch->path(), dir, dir + QStringLiteral("/lib")})
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    void startServer()
    {
        m_server = std::make_unique<ServerProcess>(m_scratch->filePath(QStringLiteral("server-data")));
        QString error;
        QVERIFY2(m_org.create(*m_server, &error), qPrintable(error));
        // One whole-desktop screenshot 10 s after the start and one at the stop; a pause after a minute.
        for (const auto &[key, value] : {std::pair{"capture_mode", "all"}, {"idle_threshold", "1"},
                                         {"screenshot_time_interval", "10"}, {"is_random_screenshot", "false"}}) {
            const ServerProcess::Run run = m_server->admin({QStringLiteral("set-setting"), QLatin1String(key), QLatin1String(value)});
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        }
        QVERIFY2(m_server->start(&error), qPrintable(error));
    }

    // Signed in as the program would be, in the desktop user's own preferences.
    void signIn()
    {
        const QString config = m_desktop->home() + QStringLiteral("/.config");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        PreferencesStore::instance().reload();
        QString error;
        QVERIFY2(signInAsProgram(m_server->baseUrl(), m_org, &error), qPrintable(error));
        PreferencesStore::instance().setValue(QStringLiteral("sound_enabled"), true); // Silent Mode
        QVERIFY(m_desktop->handToDesktopUser(config));
    }

    void startProgram()
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        extra.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        extra.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvel.engine.debug=true"));
        m_run.setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(m_desktop->startAsDesktopUser(m_run, {m_program}, extra));
        m_tree = std::make_unique<AtspiTree>(m_desktop->busAddress());
        QString error;
        QVERIFY2(m_tree->connect(&error), qPrintable(error));
    }

    std::optional<AtspiTree::Element> waitFor(const std::function<bool(const AtspiTree::Element &)> &match, int timeout)
    {
        std::optional<AtspiTree::Element> found;
        (void)QTest::qWaitFor([&] { return (found = m_tree->find(kApp, match)).has_value(); }, timeout);
        return found;
    }

    std::optional<AtspiTree::Element> button(const QString &name, int timeout = kShortWait)
    {
        return waitFor([&](const AtspiTree::Element &e) { return e.role == QLatin1String("push button") && e.name == name; },
                       timeout);
    }

    // Pressed the way assistive software does it: no pointer or key input reaches the desktop.
    bool press(const std::optional<AtspiTree::Element> &element)
    {
        return element && m_tree->doAction(element->node, QStringLiteral("Press"));
    }

    bool pressTile(const QString &prefix)
    {
        return press(waitFor([&](const AtspiTree::Element &e) {
            return (e.role == QLatin1String("list item") || e.role == QLatin1String("push button")) && e.name.startsWith(prefix);
        }, kLongWait));
    }

    // Up to the task's screen, then the picture in front, then the timer started.
    void startTimerBehindPicture()
    {
        if (!pressTile(QStringLiteral("Harbour Survey,")))
            QFAIL(qPrintable(why(QStringLiteral("no project tile")) + m_desktop->compositorState()));
        QVERIFY2(pressTile(QStringLiteral("Measure depths,")), qPrintable(why("no task tile")));
        const auto start = button(QStringLiteral("Start Timer"), kLongWait);
        QVERIFY2(start, qPrintable(why("no task screen")));
        QString error;
        QVERIFY2(m_desktop->showPatternWindow(&error), qPrintable(error));
        QVERIFY(press(start));
        QVERIFY2(button(QStringLiteral("Stop Timer")), qPrintable(why("the timer did not start")));
        note("timer started");
    }

    QList<ServerProcess::Timesheet> sheets()
    {
        QList<ServerProcess::Timesheet> found;
        for (const ServerProcess::Timesheet &sheet : m_server->report())
            if (sheet.taskId == m_org.measureTaskId)
                found.append(sheet);
        return found;
    }

    bool waitForScreenshots(int count, int timeout)
    {
        return QTest::qWaitFor([&] {
            const auto found = sheets();
            return found.size() == 1 && found.first().screenshots.size() >= count;
        }, timeout);
    }

    // What the uploads named as the window in front, "app | title" each, as the server keeps them.
    QStringList storedWindows()
    {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), m_scratch->filePath(QStringLiteral("server-data/quorvel.sqlite")),
                                                 QStringLiteral("SELECT active_app || ' | ' || active_window_title FROM uploads ORDER BY id")});
        if (!sqlite.waitForFinished(10000))
            return {QStringLiteral("(sqlite3 did not answer)")};
        return QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void runSession(Desktop desktop);

private slots:
    void init()
    {
        m_scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(m_scratch->isValid());
        m_output.clear();
        m_clock.start();
        copyProgram();
        startServer();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("QUORVEL_E2E_VERBOSE"))
            qInfo().noquote() << output().right(8000);
        if (m_run.state() != QProcess::NotRunning) {
            m_run.kill();
            m_run.waitForFinished(5000);
        }
        m_tree.reset();
        m_desktop.reset();
        if (m_server)
            m_server->stop();
        note("ended");
    }

    void sessionOnGnome();
    void sessionOnKWin();
    void refusedOnGnome();
    void askedOnceOnGnome();
};

void TestE2eDesktops::runSession(Desktop desktop)
{
    startProgram();
    startTimerBehindPicture();

    QVERIFY2(waitForScreenshots(1, kLongWait), qPrintable(why("no screenshot on the server")));
    note("first screenshot stored");

    QVERIFY2(button(QStringLiteral("Resume Timer"), kIdleWait), qPrintable(why("no idle pause")));
    QVERIFY2(logged(QStringLiteral("User idle threshold reached (1 minutes) - pausing screenshots"), kShortWait), qPrintable(why("")));
    note("paused for idleness");
    const qsizetype afterPause = output().size();
    QVERIFY2(!output().contains(kPausedForInput), qPrintable(why("input seen before any was given")));
    QVERIFY(m_desktop->nudgePointer());
    QVERIFY2(logged(kPausedForInput, kShortWait, afterPause), qPrintable(why("the desktop's idle notice did not report the input")));
    note("input seen while paused");

    QVERIFY(press(button(QStringLiteral("Resume Timer"))));
    QVERIFY2(press(button(QStringLiteral("Stop Timer"))), qPrintable(why("not resumed")));
    QVERIFY2(button(QStringLiteral("Start Timer"), kLongWait), qPrintable(why("not stopped")));
    QVERIFY2(waitForScreenshots(2, kLongWait), qPrintable(why("no last screenshot on the server")));
    note("last screenshot stored");

    const QImage expected = expectedPicture();
    const ServerProcess::Timesheet sheet = sheets().constFirst();
    QCOMPARE(sheet.uploads, 2);
    for (const ServerProcess::Screenshot &shot : sheet.screenshots) {
        const QImage image(shot.path, "PNG");
        QVERIFY2(!image.isNull(), qPrintable(shot.path));
        // GNOME's screenshot path may round a channel by one.
        const QString difference = CaptureCheck::compare(image, expected, desktop == Desktop::Gnome ? 1 : 0);
        QVERIFY2(difference.isEmpty(), qPrintable(shot.path + QStringLiteral(": ") + difference));
    }
    QVERIFY(!output().contains(QStringLiteral("Screenshots are not possible")));
}

void TestE2eDesktops::sessionOnGnome()
{
    QString error;
    m_desktop = DesktopSession::startGnome(QStringLiteral("yes"), &error);
    QVERIFY2(m_desktop, qPrintable(error));
    note("GNOME Shell up");
    signIn();
    runSession(Desktop::Gnome);
    QVERIFY2(output().contains(QStringLiteral("Wayland capture through the desktop portal")), qPrintable(why("")));
    QVERIFY2(output().contains(QStringLiteral("Idle notices from the desktop: Mutter idle monitor")), qPrintable(why("")));
    // GNOME names no window to other programs: the uploads say so rather than name the program.
    QCOMPARE(storedWindows(), (QStringList{QStringLiteral("Unknown | Unknown"), QStringLiteral("Unknown | Unknown")}));
}

void TestE2eDesktops::sessionOnKWin()
{
    // Installed for the program's own path, as the package installs quorvel.desktop for its.
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Quorvel\nExec=" + QFile::encodeName(m_program)
                             + "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
    QString error;
    m_desktop = DesktopSession::startKWin({{QStringLiteral("quorvel.desktop"), entry}}, &error);
    QVERIFY2(m_desktop, qPrintable(error));
    note("KWin up");
    signIn();
    runSession(Desktop::KWin);
    // KWin let it capture because the kernel names the program by the desktop file's path.
    QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(m_run.processId())), QFileInfo(m_program).canonicalFilePath());
    QVERIFY2(output().contains(QStringLiteral("Wayland capture through KWin's screenshot interface")), qPrintable(why("")));
    QVERIFY2(output().contains(QStringLiteral("Idle notices from the desktop: ext_idle_notifier_v1")), qPrintable(why("")));
    // Both uploads name the picture's window, which was in front: KWin told our script.
    const QStringList windows = storedWindows();
    QCOMPARE(windows, (QStringList{QStringLiteral("quorvel-pattern | Quorvel pattern"), QStringLiteral("quorvel-pattern | Quorvel pattern")}));
}

void TestE2eDesktops::refusedOnGnome()
{
    QString error;
    m_desktop = DesktopSession::startGnome(QStringLiteral("no"), &error);
    QVERIFY2(m_desktop, qPrintable(error));
    signIn();
    // What reaches GNOME Shell's notification service, seen on the bus.
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), m_desktop->busAddress(),
                                                   QStringLiteral("destination='org.freedesktop.Notifications',member='Notify'")});
    QVERIFY(monitor.waitForStarted(5000));
    QByteArray notified;
    startProgram();
    startTimerBehindPicture();
    const QString notice = QStringLiteral("Screenshots are not possible in this session: The desktop refused screen capture");
    QVERIFY2(logged(notice, kLongWait), qPrintable(why("no notice of the refusal")));
    QVERIFY2(QTest::qWaitFor([&] { return (notified += monitor.readAllStandardOutput()).contains(notice.toUtf8()); }, kShortWait),
             notified.constData());
    note("refusal told");
    QVERIFY(press(button(QStringLiteral("Stop Timer"))));
    QVERIFY2(button(QStringLiteral("Start Timer"), kLongWait), qPrintable(why("not stopped")));
    // The stop's own notice comes after its last capture.
    QVERIFY2(QTest::qWaitFor([&] { return (notified += monitor.readAllStandardOutput()).contains("Total time tracked"); }, kLongWait),
             notified.constData());
    monitor.kill();
    monitor.waitForFinished();
    QCOMPARE(notified.count(notice.toUtf8()), 1);
    QCOMPARE(output().split(QLatin1Char('\n')).filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(notice))).size(), 1);
    QVERIFY2(!output().contains(QStringLiteral("Screenshot uploaded successfully")), qPrintable(why("")));
    for (const ServerProcess::Timesheet &sheet : m_server->report())
        QVERIFY2(sheet.screenshots.isEmpty(), "a screenshot reached the server");
}

// No answer stored yet: the first start explains in the program's own dialog, then the desktop's
// question comes while the program's window has the focus; allowed there, the desktop keeps the
// answer and the timer starts.
void TestE2eDesktops::askedOnceOnGnome()
{
    QString error;
    m_desktop = DesktopSession::startGnome(QString(), &error);
    QVERIFY2(m_desktop, qPrintable(error));
    signIn();
    startProgram();
    if (!pressTile(QStringLiteral("Harbour Survey,")))
        QFAIL(qPrintable(why(QStringLiteral("no project tile")) + m_desktop->compositorState()));
    QVERIFY2(pressTile(QStringLiteral("Measure depths,")), qPrintable(why("no task tile")));
    QVERIFY(press(button(QStringLiteral("Start Timer"), kLongWait)));
    QVERIFY2(press(button(QStringLiteral("Continue"))), qPrintable(why("no explanation before the desktop's question")));
    QVERIFY(logged(QStringLiteral("Asking the desktop to allow screenshots"), kShortWait));
    note("explained");

    // GNOME Shell's own question, answered as a worker at the keyboard would: its focus starts
    // on "Deny"; Tab moves it to "Allow", Return presses that.
    QVERIFY2(QTest::qWaitFor([&] { return m_tree->find(QStringLiteral("gnome-shell"), QStringLiteral("push button"), QStringLiteral("Allow")).has_value(); },
                             kLongWait), qPrintable(why("the desktop did not ask")));
    QVERIFY(m_desktop->pressKey(0xff09));
    QVERIFY(m_desktop->pressKey(0xff0d));
    QVERIFY2(logged(QStringLiteral("Screenshots allowed by the desktop"), kLongWait), qPrintable(why("not allowed")));
    QVERIFY2(button(QStringLiteral("Stop Timer")), qPrintable(why("the timer did not start")));
    note("allowed; timer started");

    QDBusMessage lookup = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Lookup"));
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    const QDBusMessage stored = m_desktop->bus().call(lookup);
    QMap<QString, QStringList> byApp;
    stored.arguments().value(0).value<QDBusArgument>() >> byApp;
    QCOMPARE(byApp.value(QString()), QStringList{QStringLiteral("yes")});
    QVERIFY(press(button(QStringLiteral("Stop Timer"))));
    QVERIFY2(button(QStringLiteral("Start Timer"), kLongWait), qPrintable(why("not stopped")));
}

QTEST_GUILESS_MAIN(TestE2eDesktops)
#include "tst_e2e_desktops.moc"
