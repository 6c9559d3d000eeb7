#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "services/outbox_item_file.h"
#include "services/screenshot_upload.h"

// Uploads kept until the server takes them: one file per upload in
// $XDG_DATA_HOME/quorvel/outbox/ (0600 files, 0700 folder), written atomically off the event loop
// and removed as soon as the server has accepted that upload, so a kill loses nothing and repeats
// nothing already accepted. Only the names and short headers are held in memory; an item's images
// are read when it is sent. One process at a time: the folder is locked while it is open.
class Outbox : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString name; // the file's name; names sort oldest first
        OutboxHeader header;
        // An item that could not be written to disk is held here until it is sent.
        std::shared_ptr<const QJsonObject> unsaved;
    };
    struct ReadResult
    {
        std::optional<QJsonObject> item;
        QString error; // why there is none (a damaged item has been set aside)
    };

    explicit Outbox(const QString &directory = defaultDirectory(), QObject *parent = nullptr);
    ~Outbox() override;
    static QString defaultDirectory();
    QString directory() const { return m_dir; }
    QString setAsideDirectory() const;

    // Takes the folder's lock, reads the kept items' names and headers (never their images), sets
    // damaged items aside and moves in the lists older versions kept. False, with a log line, when
    // another process holds the outbox or the folder cannot be made: nothing is written then.
    // Uploads kept while it opens wait for it.
    QCoro::Task<bool> open();
    bool isOpen() const { return m_lock.isLocked(); }
    bool isOpening() const { return m_opening; }
    QString openError() const { return m_openError; }

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    QList<Entry> entries() const { return m_entries; } // oldest first

    // Keeps an upload (the item's JSON object as sent, plus "session_started_at"). False when it
    // could not be written: it is then held in memory until sent, and keepFailed tells which.
    QCoro::Task<bool> keep(QJsonObject item);
    // The same for an upload, its JSON made off the event loop (the item's stored members).
    QCoro::Task<bool> keep(ScreenshotUpload upload);
    // The queue's upload, on disk before it is sent so that a kill or a lost display in the
    // middle loses nothing: kept, but offered to no sync (nor counted) until sendingEnded. Its
    // name, or none when it could not be written (nothing is held then).
    QCoro::Task<std::optional<QString>> keepWhileSending(ScreenshotUpload upload);
    // The queue is done with it: gone from disk once the server accepted it, otherwise it waits
    // with the kept uploads for the next sync.
    QCoro::Task<> sendingEnded(QString name, bool accepted);

    // One item, images included. A damaged item is set aside on its own (never deleted unless
    // its set-aside copy is on disk) and leaves the outbox.
    QCoro::Task<ReadResult> read(Entry entry);
    // The server accepted it: the file goes at once.
    QCoro::Task<> remove(Entry entry);

    // A session's timesheet, learnt after some of its uploads were kept without one.
    QCoro::Task<> assignTimesheet(qint64 sessionStartedAt, qint64 taskId, qint64 timesheetId);
    // The timesheet the item goes to: its own, or its session's once known (0: none yet).
    qint64 timesheetFor(const Entry &entry) const;

    // For moving older lists in: the item at a fixed position (before every new item), so that a
    // move cut short and started again never keeps one twice. True when it is on disk.
    QCoro::Task<bool> keepAt(qint64 position, QJsonObject item);
    // A copy of unreadable data in the set-aside folder; true when it is on disk.
    QCoro::Task<bool> writeAside(QString name, QByteArray content);
    // Moves a damaged file into the set-aside folder (a rename: no space needed).
    QCoro::Task<bool> moveAside(QString path, QString reason);

    static constexpr qint64 preferenceListPosition = 0;
    static constexpr qint64 listFilePosition = 1'000'000'000;
    static constexpr qint64 firstNewPosition = 2'000'000'000;

signals:
    void openFinished(bool open);
    // Screenshots that could not be kept on disk since the last one that could, and why. The
    // list grows within one such stretch, so a notification replaced in place tells it once.
    void keepFailed(const QStringList &screenshots, const QString &reason);

private:
    QString pathOf(const QString &name) const { return m_dir + QLatin1Char('/') + name; }
    void insertEntry(Entry entry);
    void dropEntry(const QString &name);
    void noteUnkept(const Entry &entry, const QString &error);
    // Writes the file the item makes (made off the loop by makeItem); false: held in memory.
    QCoro::Task<bool> write(OutboxHeader header, std::function<QJsonObject()> makeItem);
    // The file alone, under a new name.
    QCoro::Task<AtomicFile::Result> writeFile(Entry entry, std::function<QJsonObject()> makeItem);
    QCoro::Task<> saveTimesheets();
    void loadTimesheets();

    QString m_dir;
    ExclusiveFileLock m_lock;
    QString m_openError;
    bool m_opening = false;
    QList<Entry> m_entries;
    QList<Entry> m_sending; // on disk while the queue sends them
    qint64 m_nextPosition = firstNewPosition;
    QStringList m_unkept; // since the last successful keep
    QList<std::tuple<qint64, qint64, qint64>> m_timesheets; // session start, task, timesheet
};
