#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The real quorvel-server program as a child process, on a data directory of its own holding
// one user ("alice", password "alice-pass-1") with task 1 of project 1 assigned. It may keep its
// records in a PostgreSQL database instead, and share both with another ServerChild. With
// QUORVEL_SERVER_TEST_POSTGRES set, every ServerChild without a database of its own gets a fresh
// database "quorvel" in one PostgreSQL cluster the process starts, so a whole suite runs on it.
class ServerChild
{
public:
    struct Setup
    {
        QString database; // empty: SQLite in the data directory; else a postgresql:// URL
        QString dataDir;  // empty: a directory of its own
        bool seed = true; // add alice and her task
    };
    ServerChild() : ServerChild(Setup{}) {}
    explicit ServerChild(const Setup &setup);
    ~ServerChild();

    // Starts "serve" on a free loopback port with any extra options.
    bool start(const QStringList &extraOptions, QString *error);
    void stop();

    quint16 port() const { return m_port; }
    const QString &dataDir() const { return m_dataDir; }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Resident memory of the server process, in bytes.
    qint64 residentBytes() const;
    // Everything the server printed so far (when it logs to standard output).
    QString output();

    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // A connection to the server's database, as the test's own.
    bool openDatabase(class Database &db, QString *error) const;

    // An administration command on the same data directory.
    Run admin(const QStringList &arguments, const QByteArray &input = {}) const;

    static QString program();

private:
    QTemporaryDir m_dir;
    QString m_dataDir;
    QString m_database;
    QStringList m_databaseOption;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_output;
};
