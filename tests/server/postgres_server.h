#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real PostgreSQL server for the tests: a cluster made with initdb in a temporary directory,
// its server a child process on a free loopback port that trusts local connections, stopped with
// pg_ctl on destruction and ended by the kernel if the test dies first. PostgreSQL refuses to run
// as root: when the tests do, it runs as nobody.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();

    bool start(QString *error);
    // Stops the server (every connection to it ends) and starts it again.
    bool restart(QString *error);
    // Creates another empty database in the cluster.
    bool createDatabase(const QString &name, QString *error) const;
    // Drops the database (ending its connections) and creates it empty again.
    bool recreateDatabase(const QString &name, QString *error) const;
    // postgresql://quorvel@127.0.0.1:PORT/NAME
    QString url(const QString &database = QStringLiteral("quorvel")) const;
    quint16 port() const { return m_port; }

private:
    bool run(const QString &tool, const QStringList &args, QString *error) const;
    QStringList asServerUser(const QString &tool, const QStringList &args) const;
    bool startServer(QString *error);

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_binDir;
    quint16 m_port = 0;
    bool m_started = false;
    bool m_asNobody = false;
};
