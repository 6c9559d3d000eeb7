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
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int shortWait = 15000;
constexpr int longWait = 40000;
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
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(5000);
        }
        if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("QUORVEL_E2E_VERBOSE"))
            qInfo().noquote() << programOutput().right(5000);
    }

    // Started from the menu's entry: the window belongs to it and carries the theme's icon.
    void windowMatchesItsDesktopEntry()
    {
        QCOMPARE(m_installed.desktopEntry(QStringLiteral("Exec")), QStringLiteral("quorvel"));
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
        // On to the password with the keyboard, as most people do.
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY(type(password));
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
};

QTEST_GUILESS_MAIN(TestInstalledProgram)
#include "tst_e2e_installed.moc"
