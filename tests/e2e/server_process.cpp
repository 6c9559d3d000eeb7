#include "server_process.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

ServerProcess::ServerProcess(QString dataDir, QString databaseName)
    : m_dataDir(std::move(dataDir)), m_databaseName(std::move(databaseName))
{
}

ServerProcess::~ServerProcess()
{
    if (m_serve && m_serve->state() != QProcess::NotRunning) {
        m_serve->kill();
        m_serve->waitForFinished(5000);
    }
}

QString ServerProcess::builtProgram()
{
    return qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel-server");
}

ServerProcess::Run ServerProcess::admin(const QStringList &args, const QByteArray &input) const
{
    QProcess p;
    p.start(program(), QStringList{QStringLiteral("--data"), m_dataDir} + args);
    if (!p.waitForStarted(10000))
        return {-1, {}, p.errorString()};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return {-1, QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("timed out")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

qint64 ServerProcess::createdId(const Run &run)
{
    static const QRegularExpression created(QStringLiteral("^Created \\w+ (\\d+) "), QRegularExpression::MultilineOption);
    return run.exitCode == 0 ? created.match(run.out).captured(1).toLongLong() : 0;
}

bool ServerProcess::start(QString *error)
{
    // A restart listens on the port of the previous run, so clients find it where it was.
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(m_port);
    output(); // keep what an earlier run printed
    const qsizetype from = m_output.size();
    m_serve = std::make_unique<QProcess>();
    m_port = 0;
    m_serve->setProcessChannelMode(QProcess::MergedChannels);
    m_serve->start(program(), {QStringLiteral("--data"), m_dataDir, QStringLiteral("--database"), m_databaseName,
                              QStringLiteral("--listen"), listen});
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    (void)QTest::qWaitFor([&] {
        output();
        m_port = quint16(listening.match(m_output, from).captured(1).toUInt());
        return m_port != 0 || m_serve->state() == QProcess::NotRunning;
    }, 15000);
    if (m_port == 0 && error)
        *error = QStringLiteral("quorvel-server did not start listening: %1 %2").arg(m_serve->errorString(), m_output.mid(from));
    return m_port != 0;
}

void ServerProcess::stop()
{
    if (!m_serve || m_serve->state() == QProcess::NotRunning)
        return;
    m_serve->terminate();
    if (!m_serve->waitForFinished(10000)) {
        m_serve->kill();
        m_serve->waitForFinished(5000);
    }
    output();
}

void ServerProcess::kill()
{
    if (!m_serve || m_serve->state() == QProcess::NotRunning)
        return;
    m_serve->kill();
    m_serve->waitForFinished(5000);
    output();
}

QString ServerProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString ServerProcess::output()
{
    if (m_serve)
        m_output += QString::fromUtf8(m_serve->readAll());
    return m_output;
}

QList<ServerProcess::Timesheet> ServerProcess::report(QString *error) const
{
    const Run run = admin({QStringLiteral("report")});
    if (run.exitCode != 0) {
        if (error)
            *error = QStringLiteral("report failed: %1").arg(run.err);
        return {};
    }
    static const QRegularExpression head(QStringLiteral("^Timesheet (\\d+)  user \\S+  project \".*\"  task (\\d+) "));
    static const QRegularExpression totals(QStringLiteral("^  captures .*  tracked (\\d+:\\d\\d)  uploads (\\d+)$"));
    static const QRegularExpression shot(
        QStringLiteral("^  screenshot (\\S+ \\S+)  (\\d+)x(\\d+)(?:  monitor (\\d+))?  (/.+\\.png)$"));
    QList<Timesheet> sheets;
    for (const QString &line : run.out.split(QLatin1Char('\n'))) {
        if (const auto m = head.match(line); m.hasMatch()) {
            sheets.append({m.captured(1).toLongLong(), m.captured(2).toLongLong(), {}, 0, {}, {}});
        } else if (sheets.isEmpty()) {
            continue;
        } else if (const auto t = totals.match(line); t.hasMatch()) {
            sheets.last().tracked = t.captured(1);
            sheets.last().uploads = t.captured(2).toInt();
        } else if (line.startsWith(QLatin1String("  keystrokes "))) {
            sheets.last().activity = line.trimmed();
        } else if (const auto s = shot.match(line); s.hasMatch()) {
            sheets.last().screenshots.append(
                {s.captured(2).toInt(), s.captured(3).toInt(), s.captured(4).toInt(), s.captured(5), s.captured(1)});
        }
    }
    return sheets;
}

QList<ServerProcess::Timesheet> ServerProcess::reportOf(qint64 taskId) const
{
    QList<Timesheet> sheets;
    for (const Timesheet &sheet : report())
        if (sheet.taskId == taskId)
            sheets.append(sheet);
    return sheets;
}
