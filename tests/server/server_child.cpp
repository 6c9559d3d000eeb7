/*
 * Runs quorvel-server as a child process for the tests. The constructor picks the data directory
 * and the database: none is named by default, or a freshly recreated database in one PostgreSQL
 * cluster shared by the whole process when QUORVEL_SERVER_TEST_POSTGRES is set. It may also seed a
 * user, a project and an assigned task. start launches the server on a kernel-chosen port and
 * reads that port from its "listening on" line. admin runs the same program's commands against the
 * same data and database, and stop or the destructor ends the server.
 */
#include "server_child.h"

#include "database.h"
#include "organisation.h"
#include "postgres_server.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {
// The database of a ServerChild that names none: SQLite, or a fresh one in the process's
// PostgreSQL cluster when QUORVEL_SERVER_TEST_POSTGRES is set.
QString defaultDatabase()
{
    if (qEnvironmentVariableIsEmpty("QUORVEL_SERVER_TEST_POSTGRES"))
        return {};
    // Static, so the cluster starts on first use and is shared by every ServerChild in the
    // process; a failure to start aborts the whole test run.
    static const std::unique_ptr<PostgresServer> cluster = [] {
        auto p = std::make_unique<PostgresServer>();
        QString e;
        if (!p->start(&e))
            qFatal("cannot start PostgreSQL: %s", qPrintable(e));
        return p;
    }();
    QString e;
    // Each ServerChild gets an empty quorvel database; a server still using the old one loses its
    // connections because the drop is forced.
    if (!cluster->recreateDatabase(QStringLiteral("quorvel"), &e))
        qFatal("cannot make a fresh database: %s", qPrintable(e));
    return cluster->url();
}
} // namespace

ServerChild::ServerChild(const Setup &setup)
    : m_dataDir(setup.dataDir.isEmpty() ? m_dir.path() + QStringLiteral("/data") : setup.dataDir),
      m_database(setup.database.isEmpty() ? defaultDatabase() : setup.database)
{
    // With no database named, the option is left off entirely.
    if (!m_database.isEmpty())
        m_databaseOption = QStringList{QStringLiteral("--database"), m_database};
    if (!setup.seed)
        return;
    Database db;
    QString e;
    if (!openDatabase(db, &e))
        qFatal("cannot seed %s: %s", qPrintable(m_dataDir), qPrintable(e));
    Organisation org(db);
    const qint64 alice = org.addUser(QStringLiteral("alice"), {}, QStringLiteral("alice-pass-1"), &e);
    const qint64 project = org.addProject(QStringLiteral("Apollo"), 10, &e);
    const qint64 task = org.addTask(project, 0, QStringLiteral("Design"), {}, &e);
    // One check covers every seeding step, and e holds whichever error came last.
    if (!alice || !task || !org.assign(alice, task, &e))
        qFatal("cannot seed %s: %s", qPrintable(m_dataDir), qPrintable(e));
}

bool ServerChild::openDatabase(Database &db, QString *error) const
{
    // An empty m_database is parsed as the name quorvel, resolved against m_dataDir.
    const auto location = DatabaseLocation::parse(m_database.isEmpty() ? QStringLiteral("quorvel") : m_database, m_dataDir, error);
    return location && db.open(*location, error);
}

ServerChild::~ServerChild()
{
    stop();
}

QString ServerChild::program()
{
    return qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel-server");
}

bool ServerChild::start(const QStringList &extraOptions, QString *error)
{
    m_output.clear();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The server ends with the test process, also when that one crashes.
    m_process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--pdeathsig=SIGTERM"), program(), QStringLiteral("--data"),
                                                           m_dataDir, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}
                                                   + m_databaseOption + extraOptions);
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    // With --log the server writes its lines to that file instead.
    const qsizetype logAt = extraOptions.indexOf(QStringLiteral("--log"));
    const QString logFile = logAt >= 0 ? extraOptions.value(logAt + 1) : QString();
    m_port = 0;
    // Waits up to 15 s and ends early if the process exits; the whole output or log is searched
    // again each round.
    QTest::qWaitFor([&] {
        QFile log(logFile);
        const QString seen = logFile.isEmpty() ? output() : (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
        const auto m = listening.match(seen);
        if (m.hasMatch())
            m_port = quint16(m.captured(1).toUInt());
        return m_port != 0 || m_process.state() == QProcess::NotRunning;
    }, 15000);
    // The error carries all output collected so far.
    if (!m_port)
        *error = QStringLiteral("quorvel-server did not start: %1").arg(m_output);
    return m_port != 0;
}

void ServerChild::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate is tried first; kill is used only if the process is still running after 10 s.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

qint64 ServerChild::residentBytes() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    // VmRSS is given in kB and turned into bytes; a missing line gives 0.
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong() * 1024;
}

QString ServerChild::output()
{
    // Output builds up from the last start, which clears m_output.
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

ServerChild::Run ServerChild::admin(const QStringList &arguments, const QByteArray &input) const
{
    QProcess p;
    p.start(program(), QStringList{QStringLiteral("--data"), m_dataDir} + m_databaseOption + arguments);
    // A program that does not start returns a default Run.
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // A crash is reported as exit code -1, so it cannot be mistaken for a normal exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
