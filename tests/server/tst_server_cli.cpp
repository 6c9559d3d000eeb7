/*
 * Tests the quorvel-server executable by running it as a child process against a fresh temporary
 * home directory created for each test in init(). run() starts one command, feeds it standard
 * input, waits for it to exit, and returns its exit code and output. startServer() launches
 * "serve" on port 0 and reads the real port from the server's output. The tests then mix
 * command-line administration with HTTP calls through ApiClient, so changes made by commands are
 * checked on a server that is already running. cleanup() kills every server still tracked and then
 * deletes the home directory.
 */
#include <QtTest>

#include "api_client.h"
#include "server_test_data.h"

#include <QJsonArray>
#include <QProcess>

// The real quorvel-server program as a child process: administration commands, the demo
// seed, serving on a free port, and data kept across restarts.
class TestServerCli : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Stays -1 when the process never starts (run() then returns a default Run) or when it
        // crashes, so neither case can match an expected exit code.
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Held by pointer so init() can make a new directory for each test and cleanup() can delete it
    // once no process uses its files.
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_data;
    // Every server started by startServer(); cleanup() kills and deletes each one, even if a test
    // left early through a failed QVERIFY.
    QList<QProcess *> m_servers;

    static QString program()
    {
        // The path is built only from QUORVEL_BUILD_DIR; if that variable is unset, the program is
        // looked up as "/bin/quorvel-server".
        return qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel-server");
    }

    QProcessEnvironment environment() const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        // HOME and XDG_DATA_HOME both point into the temporary directory, so a command run without
        // --data writes there and never into the real user's data.
        env.insert(QStringLiteral("HOME"), m_home->path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path() + QStringLiteral("/share"));
        return env;
    }

    Run run(QStringList args, const QByteArray &input = {}, bool withData = true)
    {
        // The global --data option goes before the command name; callers pass withData false for
        // --help and for the default-directory test.
        if (withData)
            args = QStringList{QStringLiteral("--data"), m_data} + args;
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program(), args);
        if (!p.waitForStarted(10000))
            return {};
        // The password arrives here; closing the channel gives the child end-of-file, so a command
        // waiting for a password line ends even when the input is empty.
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        // An abnormal exit becomes -1, because exitCode() has no meaning after a crash.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Starts "serve" on a free port and answers the port (0 on failure).
    quint16 startServer(QProcess **out = nullptr)
    {
        // The process is listed right away, so it is cleaned up even if it never reports a port.
        auto *p = new QProcess(this);
        m_servers << p;
        p->setProcessEnvironment(environment());
        // Port 0 lets the system choose a free port; the server prints the port it actually bound.
        p->start(program(), {QStringLiteral("--data"), m_data, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QString seen;
        quint16 port = 0;
        QTest::qWaitFor([&] {
            seen += QString::fromUtf8(p->readAllStandardOutput());
            const auto m = listening.match(seen);
            if (m.hasMatch())
                port = quint16(m.captured(1).toUInt());
            return port != 0 || p->state() == QProcess::NotRunning;
        }, 15000);
        // Set even when port is 0, so the caller can still inspect a server that failed.
        if (out)
            *out = p;
        return port;
    }

    void stopServer(QProcess *p)
    {
        // On Unix terminate() sends SIGTERM, the orderly shutdown the restart test checks. A
        // failed QVERIFY here returns only from this helper, but the failure is still recorded.
        p->terminate();
        QVERIFY(p->waitForFinished(10000));
    }

    static QString field(const QString &text, const QString &name)
    {
        // The name goes into the pattern as it is, so it must not hold regex characters. Multiline
        // mode lets ^ and $ match each line; "login: demo" gives "demo", and a missing line gives
        // an empty string.
        const QRegularExpression re(QStringLiteral("^%1: (.+)$").arg(name), QRegularExpression::MultilineOption);
        return re.match(text).captured(1).trimmed();
    }

private slots:
    void init()
    {
        // Only the path is set; the data directory itself does not exist yet unless a test creates
        // it.
        m_home = std::make_unique<QTemporaryDir>();
        m_data = m_home->path() + QStringLiteral("/data");
    }

    void cleanup()
    {
        for (QProcess *p : std::as_const(m_servers)) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        m_servers.clear();
        // Done after every process is stopped, so removing the directory does not pull files from
        // under a running server.
        m_home.reset();
    }

    void helpNamesEveryCommand()
    {
        // Run without --data, since help needs no data directory.
        const Run r = run({QStringLiteral("--help")}, {}, false);
        QCOMPARE(r.exitCode, 0);
        for (const char *word : {"serve", "add-user", "set-password", "add-project", "add-stage", "add-task", "assign",
                                 "set-setting", "report", "demo", "--data", "--listen", "--database"})
            QVERIFY2(r.out.contains(QLatin1String(word)), word);
    }

    void demoSeedsOnceServesAndKeepsDataAcrossRestarts()
    {
        // demo prints "login:", "password:" and "database:" lines, which field() reads.
        const Run demo = run({QStringLiteral("demo")});
        QCOMPARE(demo.exitCode, 0);
        const QString login = field(demo.out, QStringLiteral("login"));
        const QString password = field(demo.out, QStringLiteral("password"));
        QCOMPARE(field(demo.out, QStringLiteral("database")), QStringLiteral("quorvel"));
        QCOMPARE(login, QStringLiteral("demo"));
        QVERIFY(password.size() >= 12);

        // A second demo on the same data exits 1, and the password from the first run must not
        // appear again.
        const Run again = run({QStringLiteral("demo")});
        QCOMPARE(again.exitCode, 1);
        QVERIFY(!again.out.contains(password));
        QVERIFY(again.err.contains(QStringLiteral("already holds users")));

        QProcess *server = nullptr;
        quint16 port = startServer(&server);
        QVERIFY(port);
        QString key;
        qint64 timesheet = 0;
        {
            ApiClient c(port);
            key = c.signIn(login, password);
            QVERIFY(!key.isEmpty());
            // The demo seed holds exactly three projects.
            const auto projects = c.get(QStringLiteral("/projects"), key).body.value(QStringLiteral("projects")).toArray();
            QCOMPARE(projects.size(), 3);
            const qint64 projectId = projects.at(0).toObject().value(QStringLiteral("id")).toInteger();
            const auto tasks = c.post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), projectId}}, key).body;
            QVERIFY(tasks.value(QStringLiteral("stages")).toArray().size() >= 2);
            const qint64 taskId = tasks.value(QStringLiteral("tasks")).toArray().at(0).toObject().value(QStringLiteral("id")).toInteger();
            // The first upload, with timesheet id 0, receives a new timesheet_id; the second
            // upload, 300 seconds later, reuses that id.
            const qint64 start = QDateTime::currentSecsSinceEpoch() - 600;
            auto first = c.post(QStringLiteral("/timesheet/screenshot"), ServerTestData::uploadBody(taskId, 0, 0, start), key);
            QCOMPARE(first.status, 200);
            timesheet = first.body.value(QStringLiteral("timesheet_id")).toInteger();
            QCOMPARE(c.post(QStringLiteral("/timesheet/screenshot"),
                            ServerTestData::uploadBody(taskId, timesheet, 5, start + 300), key).status,
                     200);
        }
        stopServer(server);
        // SIGTERM stops it in order: status 0, database closed (no write-ahead log left).
        QCOMPARE(server->exitStatus(), QProcess::NormalExit);
        QCOMPARE(server->exitCode(), 0);
        // After the server stops, quorvel.sqlite-wal must not remain in the data directory.
        QVERIFY(!QFile::exists(m_data + QStringLiteral("/quorvel.sqlite-wal")));
        const QString log = QString::fromUtf8(server->readAllStandardOutput());
        QVERIFY(log.contains(QStringLiteral("Quorvel server stopped")));
        // Neither the password nor the first ten characters of the key may appear in the server
        // log.
        QVERIFY(!log.contains(password));
        QVERIFY(!log.contains(key.left(10)));

        port = startServer(&server);
        QVERIFY(port);
        ApiClient c(port);
        // The key issued before the restart still works, and so does the password.
        const auto projects = c.get(QStringLiteral("/projects"), key);
        QCOMPARE(projects.status, 200);
        QCOMPARE(projects.body.value(QStringLiteral("total_monthly_hours")).toDouble(), 0.08);
        QVERIFY(!c.signIn(login, password).isEmpty());

        // report runs while the restarted server is still up, so the command and the server use
        // the database at the same time.
        const Run report = run({QStringLiteral("report")});
        QCOMPARE(report.exitCode, 0);
        QVERIFY2(report.out.contains(QStringLiteral("Timesheet %1  user demo").arg(timesheet)), qPrintable(report.out));
        QVERIFY(report.out.contains(QStringLiteral("tracked 0:05  uploads 2")));
        QVERIFY(report.out.contains(QStringLiteral("keystrokes 24  clicks 6  mouse movement 900 px")));
        // Each .png path that ends a report line must exist on disk; the two uploads must give
        // exactly two files.
        static const QRegularExpression file(QStringLiteral("(/\\S+\\.png)$"), QRegularExpression::MultilineOption);
        auto files = file.globalMatch(report.out);
        int n = 0;
        while (files.hasNext()) {
            QVERIFY(QFile::exists(files.next().captured(1)));
            ++n;
        }
        QCOMPARE(n, 2);
    }

    void administrationBuildsAnOrganisation()
    {
        // The password comes from standard input, never from the command line.
        const Run user = run({QStringLiteral("add-user"), QStringLiteral("kim"), QStringLiteral("Kim K.")},
                             "s3cret pass\n");
        QCOMPARE(user.exitCode, 0);
        QVERIFY(!user.out.contains(QStringLiteral("s3cret")));
        // With no password on stdin, add-user exits 1; repeating the name "kim" also exits 1;
        // --password on the command line is a usage error and exits 2.
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("lee")}, {}).exitCode, 1);
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("kim")}, "other\n").exitCode, 1);
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("lee"), QStringLiteral("--password"), QStringLiteral("x")}).exitCode, 2);

        QCOMPARE(run({QStringLiteral("add-project"), QStringLiteral("Garden")}).exitCode, 0);
        // In a new data directory, the first project added has id 1; project 9 in the next line
        // does not exist, so that command exits 1.
        QCOMPARE(run({QStringLiteral("add-stage"), QStringLiteral("1"), QStringLiteral("Planting"), QStringLiteral("5")}).exitCode, 0);
        QCOMPARE(run({QStringLiteral("add-stage"), QStringLiteral("9"), QStringLiteral("Nowhere")}).exitCode, 1);
        QCOMPARE(run({QStringLiteral("add-task"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Dig beds"),
                      QStringLiteral("Two beds by the wall")}).exitCode,
                 0);
        // Stage 0 means the task has no stage, as the list output "stage 0" confirms.
        QCOMPARE(run({QStringLiteral("add-task"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("Water")}).exitCode, 0);
        QCOMPARE(run({QStringLiteral("assign"), QStringLiteral("kim"), QStringLiteral("1")}).exitCode, 0);
        // An unknown user and an unknown task id (42) both exit 1.
        QCOMPARE(run({QStringLiteral("assign"), QStringLiteral("nobody"), QStringLiteral("1")}).exitCode, 1);
        QCOMPARE(run({QStringLiteral("assign"), QStringLiteral("kim"), QStringLiteral("42")}).exitCode, 1);
        const Run list = run({QStringLiteral("list")});
        QVERIFY(list.out.contains(QStringLiteral("task 1  \"Dig beds\"  stage 1  assigned: kim")));
        QVERIFY(list.out.contains(QStringLiteral("task 2  \"Water\"  stage 0  assigned: nobody")));

        const quint16 port = startServer();
        QVERIFY(port);
        ApiClient c(port);
        QVERIFY(c.signIn(QStringLiteral("kim"), QStringLiteral("s3cret pass")).isEmpty() == false);
        const QString key = c.signIn(QStringLiteral("kim"), QStringLiteral("s3cret pass"));
        const auto tasks = c.post(QStringLiteral("/tasks"), {{QStringLiteral("project_id"), 1}}, key).body;
        // Project 1 has two tasks, but only one comes back for kim; only task 1 was assigned to
        // kim.
        QCOMPARE(tasks.value(QStringLiteral("tasks")).toArray().size(), 1);
        QCOMPARE(tasks.value(QStringLiteral("stages")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Planting"));
        const auto details = c.post(QStringLiteral("/task_details"), {{QStringLiteral("task_id"), 1}}, key).body;
        QCOMPARE(details.value(QStringLiteral("data")).toObject().value(QStringLiteral("description")).toString(),
                 QStringLiteral("Two beds by the wall"));

        // A new password and revoked keys take effect on the running server.
        QCOMPARE(run({QStringLiteral("set-password"), QStringLiteral("kim")}, "n3w pass\n").exitCode, 0);
        // The running server rejects the old password as soon as the command exits, with no
        // restart.
        QCOMPARE(c.signIn(QStringLiteral("kim"), QStringLiteral("s3cret pass")), QString());
        QVERIFY(!c.signIn(QStringLiteral("kim"), QStringLiteral("n3w pass")).isEmpty());
        QCOMPARE(run({QStringLiteral("revoke-keys"), QStringLiteral("kim")}).exitCode, 0);
        // After revoke-keys, the key from the earlier sign-in gets 401 on the running server.
        QCOMPARE(c.get(QStringLiteral("/projects"), key).status, 401);
    }

    void settingsCommandsChangeTheServedHash()
    {
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("kim")}, "pw\n").exitCode, 0);
        const quint16 port = startServer();
        QVERIFY(port);
        ApiClient c(port);
        const QString key = c.signIn(QStringLiteral("kim"), QStringLiteral("pw"));
        // The hash is a JSON number; the later checks compare it before and after each settings
        // change.
        const QJsonValue before = c.get(QStringLiteral("/settings/check"), key).body.value(QStringLiteral("hash"));
        QVERIFY(before.isDouble());

        // An invalid capture_mode value exits 1, the error names the allowed values, and the
        // served hash stays the same.
        const Run bad = run({QStringLiteral("set-setting"), QStringLiteral("capture_mode"), QStringLiteral("primary")});
        QCOMPARE(bad.exitCode, 1);
        QVERIFY(bad.err.contains(QStringLiteral("all, active or individual")));
        QCOMPARE(c.get(QStringLiteral("/settings/check"), key).body.value(QStringLiteral("hash")), before);

        QCOMPARE(run({QStringLiteral("set-setting"), QStringLiteral("screenshot_time_interval"), QStringLiteral("15")}).exitCode, 0);
        QCOMPARE(run({QStringLiteral("set-setting"), QStringLiteral("is_random_screenshot"), QStringLiteral("true")}).exitCode, 0);
        const QJsonValue after = c.get(QStringLiteral("/settings/check"), key).body.value(QStringLiteral("hash"));
        QVERIFY(after != before);
        const auto settings = c.get(QStringLiteral("/settings"), key).body;
        QCOMPARE(settings.value(QStringLiteral("screenshot_time_interval")), QJsonValue(15));
        QCOMPARE(settings.value(QStringLiteral("is_random_screenshot")), QJsonValue(true));
        const Run shown = run({QStringLiteral("settings")});
        // The hash is cast to qint64, so it prints as a whole number, matching the settings
        // command's "hash = " line.
        QVERIFY(shown.out.contains(QStringLiteral("hash = %1").arg(qint64(after.toDouble()))));
    }

    void defaultDataDirectoryIsUnderXdgDataHome()
    {
        // Without --data, the database goes into quorvel-server under XDG_DATA_HOME, which
        // environment() points at the temporary share folder.
        QCOMPARE(run({QStringLiteral("add-project"), QStringLiteral("P")}, {}, false).exitCode, 0);
        QVERIFY(QFile::exists(m_home->path() + QStringLiteral("/share/quorvel-server/quorvel.sqlite")));
    }

    void filesAreForTheOwnerOnlyInAnExistingDirectory()
    {
        // The directory is created with mode 0755 before the server first runs, so the server
        // finds an existing directory that group and others can read.
        QVERIFY(QDir().mkpath(m_data));
        const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(m_data, shared));
        QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("kim")}, "pw\n").exitCode, 0);
        const quint16 port = startServer();
        QVERIFY(port);
        ApiClient c(port);
        const QString key = c.signIn(QStringLiteral("kim"), QStringLiteral("pw"));
        // These commands run while the server is up; the upload then uses task 1 and timesheet 0
        // right away.
        QCOMPARE(run({QStringLiteral("add-project"), QStringLiteral("P")}).exitCode, 0);
        QCOMPARE(run({QStringLiteral("add-task"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("T")}).exitCode, 0);
        QCOMPARE(run({QStringLiteral("assign"), QStringLiteral("kim"), QStringLiteral("1")}).exitCode, 0);
        QCOMPARE(c.post(QStringLiteral("/timesheet/screenshot"),
                        ServerTestData::uploadBody(1, 0, 0, QDateTime::currentSecsSinceEpoch()), key).status,
                 200);
        // The administrator's directory keeps its mode; what the server wrote is private.
        QCOMPARE(int(QFile::permissions(m_data) & 0x0077), int(shared & 0x0077));
        // Every file and folder below the data directory, checked recursively, must not be
        // readable by group or others.
        QDirIterator it(m_data, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup)), qPrintable(path));
            ++files;
        }
        QVERIFY(files >= 4); // database, its journal files, screenshot folders and file
    }

    void refusesBadListenAddresses()
    {
        // Refused: a value with no port, a port above 65535, and a host name in place of an
        // address; each exits 1 and names --listen in its error.
        for (const QString &listen : {QStringLiteral("nonsense"), QStringLiteral("127.0.0.1:99999"), QStringLiteral("host:80")}) {
            const Run r = run({QStringLiteral("--listen"), listen});
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(QStringLiteral("--listen")), qPrintable(r.err));
        }
        const quint16 port = startServer();
        QVERIFY(port);
        // No command is named here, yet the run still tries to listen; because the first server
        // already holds the port, it exits 1 with "cannot listen".
        const Run taken = run({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
        QCOMPARE(taken.exitCode, 1);
        QVERIFY2(taken.err.contains(QStringLiteral("cannot listen")), qPrintable(taken.err));
    }
};

// No GUI is needed, but qWaitFor in startServer() runs the event loop that the core application
// provides.
QTEST_GUILESS_MAIN(TestServerCli)
#include "tst_server_cli.moc"
