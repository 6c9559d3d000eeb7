#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The real quorvel-server program as a child process on a data directory of the test's own:
// administration commands run to completion, "serve" listens on a free loopback port.
class ServerProcess
{
public:
    struct Run
    {
        int exitCode = -1; // -1: did not start or crashed
        QString out;
        QString err;
    };

    // One timesheet of the `report` command, with the screenshot files it lists.
    struct Screenshot
    {
        int width = 0;
        int height = 0;
        int monitor = 0; // 0: the line names no monitor
        QString path;
        QString captured; // the upload's capture time, as the report prints it
    };
    struct Timesheet
    {
        qint64 id = 0;
        qint64 taskId = 0;
        QString tracked; // "H:MM"
        int uploads = 0;
        QString activity; // the keystrokes/clicks/movement line, trimmed
        QList<Screenshot> screenshots;
    };

    explicit ServerProcess(QString dataDir, QString databaseName = QStringLiteral("quorvel"));
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // The server built in this tree; setProgram picks another one (an installed copy).
    static QString builtProgram();
    QString program() const { return m_program; }
    void setProgram(const QString &path) { m_program = path; }

    // Runs an administration command; `input` goes to its standard input (passwords).
    Run admin(const QStringList &args, const QByteArray &input = {}) const;
    // The id in "Created <kind> <id> ..." printed by the add-* commands; 0 when absent.
    static qint64 createdId(const Run &run);

    // "serve" on 127.0.0.1: the first time on a port the system chooses, later on the same port.
    bool start(QString *error);
    void stop();                // SIGTERM, then waits
    void kill();                // SIGKILL: the server dies mid-work
    quint16 port() const { return m_port; }
    QString baseUrl() const;
    QString output(); // everything the serving processes printed so far

    // The `report` command, parsed; empty (with *error) when it fails or cannot be read.
    QList<Timesheet> report(QString *error = nullptr) const;
    // The timesheets of one task, in the report's order.
    QList<Timesheet> reportOf(qint64 taskId) const;

private:
    QString m_dataDir;
    QString m_databaseName;
    QString m_program = builtProgram();
    std::unique_ptr<QProcess> m_serve;
    QString m_output;
    quint16 m_port = 0;
};
