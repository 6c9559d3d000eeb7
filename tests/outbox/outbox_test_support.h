#pragma once

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A private HOME (config and data folders) signed in to a scripted server's address.
class OutboxHome
{
public:
    explicit OutboxHome(const QString &baseUrl);
    ~OutboxHome();
    QString path() const { return m_dir.path(); }
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data/quorvel"); }
    QString outboxDir() const { return dataDir() + QStringLiteral("/outbox"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[3];
};

// An upload as the engine keeps it: the upload members plus the session's start. The image is
// imageBytes of Base64 text (a real PNG's start, padded), so sizes are those of real captures.
QJsonObject keptItem(qint64 timeCaptured, qint64 timesheetId = 0, qint64 taskId = 7,
                     std::optional<qint64> session = 1000, int imageBytes = 64);

// The outbox's item files, by name.
QStringList itemFiles(const QString &outboxDir);

// The outbox in a child process of a test, by role: "hold" opens it (printing "open" or
// "refused: <why>") and waits to be killed; "sync" sends it all and ends (0 when the pass ran).
int runOutboxChild(const QString &role);
