/*
 * Starts a throwaway PostgreSQL cluster for the tests by running the installed server's
 * command-line tools as child processes. start finds the newest installed bin directory, hands the
 * temporary directory to nobody when running as root, picks a port, runs initdb, launches postgres
 * through startServer and creates the quorvel database. It must succeed before restart,
 * createDatabase, recreateDatabase or url can work, since they all use its port. Every tool goes
 * through run, which wraps the command with asServerUser so it runs as the same user as the server
 * and gets a parent-death signal. The destructor stops the server with pg_ctl only once start has
 * launched it.
 */
#include "postgres_server.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <unistd.h>

namespace {
// Used for the chown in start and must match the --reuid/--regid values in asServerUser, or the
// server user cannot write the cluster directory.
constexpr uid_t nobody = 65534;

// The newest installed server: Debian keeps each major version in /usr/lib/postgresql/N/bin.
QString newestBinDir()
{
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as integers so that 16 sorts after 9; plain string order would put "9" last and
    // pick the older version.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    // An empty result makes start fail with "not installed" before anything else runs.
    return versions.isEmpty() ? QString() : root.filePath(versions.last() + QStringLiteral("/bin"));
}
} // namespace

// An effective uid of 0 means every tool and the server itself run as nobody.
PostgresServer::PostgresServer() : m_binDir(newestBinDir()), m_asNobody(geteuid() == 0)
{
}

PostgresServer::~PostgresServer()
{
    QString ignored;
    // Immediate mode stops without a clean shutdown, which is enough because m_dir removes the
    // whole cluster afterwards; any pg_ctl error is dropped.
    if (m_started)
        run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                                       QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
            &ignored);
    // Reaps the postgres child; if it never started, this returns at once.
    m_server.waitForFinished(10000);
}

QStringList PostgresServer::asServerUser(const QString &tool, const QStringList &args) const
{
    // The server ends (a fast shutdown) with the test process however that ends; a change of
    // user clears that wish, so it is made after the change.
    QStringList command;
    if (m_asNobody)
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
                << QStringLiteral("--clear-groups");
    command << QStringLiteral("setpriv") << QStringLiteral("--pdeathsig=SIGINT");
    // The first element is the program to start (setpriv); run and startServer take it off with
    // takeFirst and pass the rest as arguments.
    return command + QStringList{m_binDir + QLatin1Char('/') + tool} + args;
}

bool PostgresServer::run(const QString &tool, const QStringList &args, QString *error) const
{
    QStringList command = asServerUser(tool, args);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Every tool gets a fixed locale and a HOME inside the temporary directory, whatever the
    // test's own environment holds.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), m_dir.path());
    p.setProcessEnvironment(env);
    // Merged so that the failure message carries everything the tool printed, on either stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.takeFirst(), command);
    // A timeout after 60 s, a crash or a non-zero exit all count as failure; error is written only
    // here, so callers must pass a non-null pointer.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool PostgresServer::start(QString *error)
{
    if (m_binDir.isEmpty()) {
        *error = QStringLiteral("PostgreSQL is not installed (no /usr/lib/postgresql/N/bin)");
        return false;
    }
    // Without this, initdb running as nobody could not create the data directory inside the test's
    // temporary directory.
    if (m_asNobody && ::chown(QFile::encodeName(m_dir.path()).constData(), nobody, nobody) != 0) {
        *error = QStringLiteral("cannot hand %1 to nobody").arg(m_dir.path());
        return false;
    }
    {
        // Port 0 lets the kernel choose; the probe closes at the end of the block so postgres can
        // bind the same number.
        QTcpServer probe; // a free port, given back at once
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // Trust authentication with the superuser quorvel lets url and the other tools connect without
    // a password; --no-sync skips waiting for the disk.
    if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("quorvel"),
                                        QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                        QStringLiteral("--no-sync")},
             error))
        return false;
    if (!startServer(error))
        return false;
    // Set before createDatabase so the destructor still stops the server if createdb fails.
    m_started = true;
    return createDatabase(QStringLiteral("quorvel"), error);
}

bool PostgresServer::startServer(QString *error)
{
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // fsync off: the cluster lives as long as the test.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command = asServerUser(QStringLiteral("postgres"),
                                       {QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(m_port),
                                        QStringLiteral("-k"), m_dir.path(), QStringLiteral("-c"),
                                        QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
                                        QStringLiteral("fsync=off"), QStringLiteral("-c"), QStringLiteral("max_connections=60")});
    m_server.start(command.takeFirst(), command);
    if (!m_server.waitForStarted(10000)) {
        *error = QStringLiteral("postgres did not start: %1").arg(m_server.errorString());
        return false;
    }
    QString notReady;
    // Polls pg_isready until it succeeds or postgres exits. The state check after the wait tells
    // an exit apart from readiness, and notReady keeps the last pg_isready output for the error
    // message.
    if (!QTest::qWaitFor([&] {
            return m_server.state() != QProcess::Running
                   || run(QStringLiteral("pg_isready"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                        QString::number(m_port)},
                          &notReady);
        }, 30000)
        || m_server.state() != QProcess::Running) {
        *error = QStringLiteral("postgres is not ready: %1").arg(notReady);
        return false;
    }
    return true;
}

bool PostgresServer::restart(QString *error)
{
    // Fast mode ends every connection, and -w waits until the server has stopped; the old process
    // is then reaped so startServer can reuse m_server with the same port and data.
    if (!run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                                        QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
             error))
        return false;
    m_server.waitForFinished(10000);
    return startServer(error);
}

bool PostgresServer::createDatabase(const QString &name, QString *error) const
{
    // Connects over TCP as quorvel on the port chosen by start.
    return run(QStringLiteral("createdb"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                            QString::number(m_port), QStringLiteral("-U"), QStringLiteral("quorvel"), name},
               error);
}

bool PostgresServer::recreateDatabase(const QString &name, QString *error) const
{
    // With --if-exists, dropping a missing database still succeeds, and --force ends open
    // sessions; the database is created again only if the drop succeeded.
    return run(QStringLiteral("dropdb"), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                          QString::number(m_port), QStringLiteral("-U"), QStringLiteral("quorvel"),
                                          QStringLiteral("--if-exists"), QStringLiteral("--force"), name},
               error)
           && createDatabase(name, error);
}

QString PostgresServer::url(const QString &database) const
{
    // No password is needed because the cluster trusts local connections.
    return QStringLiteral("postgresql://quorvel@127.0.0.1:%1/%2").arg(m_port).arg(database);
}
