/*
 * Keeps each upload as its own file in a private folder, named by a zero-padded position so that
 * name order is age order. open takes the folder lock, scans headers off the event loop, deletes
 * interrupted writes, moves damaged files into the set-aside folder, then loads the session
 * timesheets and migrates old lists; writes requested meanwhile wait for openFinished. Each new
 * item takes the next position. m_entries stays sorted by name, m_sending holds items the queue is
 * sending, and an entry whose write failed carries its JSON in memory. read and remove let the
 * sync consume entries.
 */
#include "services/outbox.h"

#include "common/clock.h"
#include "common/log.h"
#include "platform/atomic_file.h"
#include "platform/data_dir.h"
#include "platform/off_loop.h"
#include "services/outbox_migration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <dirent.h>

namespace {

const QString kSuffix = QStringLiteral(".upload");
const QString kTimesheetsFile = QStringLiteral("timesheets.json");
constexpr QFile::Permissions kDirMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString nameFor(qint64 position)
{
    // Example: position 2'000'000'000 gives "002000000000.upload"; the padding keeps string order
    // equal to numeric order.
    return QStringLiteral("%1").arg(position, 12, 10, QLatin1Char('0')) + kSuffix;
}

qint64 positionOf(const QString &name)
{
    // A name whose stem is not a number yields 0.
    return name.chopped(kSuffix.size()).toLongLong();
}

bool makePrivateDir(const QString &dir)
{
    // mkpath also succeeds when the folder exists, and the owner-only mode is then set again on
    // every call.
    return QDir().mkpath(dir) && QFile::setPermissions(dir, kDirMode);
}

OutboxHeader headerOf(const QJsonObject &item)
{
    OutboxHeader h;
    // JSON numbers are doubles, so they are cast back; a missing key gives 0.
    h.taskId = qint64(item.value(QStringLiteral("task_id")).toDouble());
    h.timesheetId = qint64(item.value(QStringLiteral("timesheet_id")).toDouble());
    h.timeCaptured = qint64(item.value(QStringLiteral("time_captured")).toDouble());
    // Left unset unless numeric, so "no session" stays distinct from 0; timesheetFor relies on
    // this.
    if (item.value(QStringLiteral("session_started_at")).isDouble())
        h.sessionStartedAt = qint64(item.value(QStringLiteral("session_started_at")).toDouble());
    return h;
}

// When the screenshot was taken, for log lines: English whatever the user's locale.
QString describe(const OutboxHeader &h)
{
    // The C locale keeps log lines the same whatever the user's language.
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(h.timeCaptured), QStringLiteral("MMM d, HH:mm:ss"));
}

// The same for the worker, in the user's formats.
QString shownTime(const OutboxHeader &h)
{
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(h.timeCaptured), QLocale::ShortFormat);
}

// The log line of a damaged file and where it went.
QString asideLine(const QString &what, const QString &reason, const std::optional<QString> &notAside, const QString &asideDir)
{
    if (notAside)
        return QStringLiteral("Outbox: %1 is unreadable (%2) and could not be set aside (%3); left where it is").arg(what, reason, *notAside);
    return QStringLiteral("Outbox: %1 is unreadable (%2); set aside in %3").arg(what, reason, asideDir);
}

// A free name in dir for what is set aside under name.
QString asideTarget(const QString &dir, const QString &name)
{
    QString target = dir + QLatin1Char('/') + name;
    // An earlier set-aside copy under the same name is not overwritten: the current millisecond
    // count is appended.
    if (QFile::exists(target))
        target += QStringLiteral(".") + QString::number(Clock::currentMSecsSinceEpoch());
    return target;
}

// Off the loop: renames a damaged file into the set-aside folder; the reason why not otherwise.
std::optional<QString> renameAside(const QString &path, const QString &asideDir)
{
    if (!makePrivateDir(asideDir))
        return QStringLiteral("cannot create %1").arg(asideDir);
    const QString target = asideTarget(asideDir, QFileInfo(path).fileName());
    // The set-aside folder lies inside the outbox folder, so the rename stays on one file system.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

// The folder's file names, sorted; plain readdir, as QDir's listing builds a file-info record per
// name, which costs as much memory as the outbox's whole index at start-up.
QStringList fileNames(const QString &dir)
{
    QStringList names;
    DIR *d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return names;
    // DT_UNKNOWN is accepted because some file systems do not fill d_type. Other names (the lock,
    // timesheets.json, the set-aside folder) are dropped by the suffix test.
    while (const dirent *e = ::readdir(d))
        if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN)
            names << QFile::decodeName(e->d_name);
    ::closedir(d);
    // Sorted so that the scan yields entries oldest first, the order insertEntry keeps.
    names.sort();
    return names;
}

// The result of the off-loop scan. Log lines are gathered here and written by open back on the
// event loop.
struct Scan
{
    QList<Outbox::Entry> entries;
    QStringList logLines;
};

// Off the loop: the names and headers of the kept items; damaged ones set aside.
Scan scanFolder(const QString &dir, const QString &asideDir)
{
    Scan scan;
    for (const QString &name : fileNames(dir)) {
        const QString path = dir + QLatin1Char('/') + name;
        // Temporary files of the atomic writer are left only by an interrupted write, so they are
        // deleted rather than set aside.
        if (AtomicFile::isTemporaryName(name)) {
            // A write cut short by a crash: it never became an item.
            QFile::remove(path);
            continue;
        }
        if (!name.endsWith(kSuffix))
            continue;
        QString error;
        if (const std::optional<OutboxHeader> header = OutboxItemFile::readHeader(path, &error)) {
            scan.entries.append({name, *header, {}});
            continue;
        }
        // A file whose header fails to read is renamed aside at once. If the rename fails, the
        // file stays in place and is tried again at the next open.
        scan.logLines << asideLine(name, error, renameAside(path, asideDir), asideDir);
    }
    return scan;
}

} // namespace

Outbox::Outbox(const QString &directory, QObject *parent) : QObject(parent), m_dir(directory) {}

Outbox::~Outbox() = default;

QString Outbox::defaultDirectory()
{
    return quorvelDataDir() + QStringLiteral("/outbox");
}

QString Outbox::setAsideDirectory() const
{
    return m_dir + QStringLiteral("/set-aside");
}

// A second call while the lock is held returns true at once.
QCoro::Task<bool> Outbox::open()
{
    if (isOpen())
        co_return true;
    QString error;
    if (!makePrivateDir(m_dir)) {
        m_openError = QStringLiteral("cannot create %1").arg(m_dir);
    } else if (!m_lock.tryLock(pathOf(QStringLiteral(".lock")), &error)) {
        m_openError = error;
    }
    // On failure m_opening is never set, so later writes do not wait; writeFile then reports
    // m_openError and items are held in memory.
    if (!isOpen()) {
        logLine(lcEngine, QStringLiteral("Outbox: %1 is not usable (%2); screenshots that cannot be sent are held in memory only")
                    .arg(m_dir, m_openError));
        emit openFinished(false);
        co_return false;
    }
    m_openError.clear();
    // Set before the first co_await, so write and keepWhileSending called during the scan wait for
    // openFinished instead of taking positions early.
    m_opening = true;
    QCoro::Task<Scan> scanning = runOffLoop([dir = m_dir, aside = setAsideDirectory()] { return scanFolder(dir, aside); },
                                            fileWorkPool());
    const Scan scan = co_await scanning;
    for (const QString &line : scan.logLines)
        logLine(lcEngine, line);
    m_entries = scan.entries;
    // Next position is one past the highest kept name, but never below firstNewPosition. Example:
    // a highest file of 002000000004 gives 2000000005.
    for (const Entry &e : std::as_const(m_entries))
        m_nextPosition = std::max(m_nextPosition, positionOf(e.name) + 1);
    loadTimesheets();
    // Runs after m_entries is filled, so keepAt can see items moved in by an earlier, interrupted
    // start.
    QCoro::Task<> migrating = migrateOldOfflineLists(*this);
    co_await migrating;
    m_opening = false;
    emit openFinished(true);
    co_return true;
}

void Outbox::insertEntry(Entry entry)
{
    // Binary search on the sorted names keeps m_entries ordered oldest first.
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), entry.name,
                                     [](const Entry &e, const QString &name) { return e.name < name; });
    m_entries.insert(at, std::move(entry));
}

void Outbox::dropEntry(const QString &name)
{
    m_entries.removeIf([&name](const Entry &e) { return e.name == name; });
}

void Outbox::noteUnkept(const Entry &entry, const QString &error)
{
    logLine(lcEngine, QStringLiteral("Outbox: the screenshot of %1 could not be kept on disk (%2); it is held in memory until it is sent")
                .arg(describe(entry.header), error));
    // The list grows with each failure until a successful write clears it, and each emit carries
    // the whole stretch.
    m_unkept << shownTime(entry.header);
    emit keepFailed(m_unkept, error);
}

QCoro::Task<bool> Outbox::keep(QJsonObject item)
{
    QCoro::Task<bool> writing = write(headerOf(item), [item] { return item; });
    co_return co_await writing;
}

QCoro::Task<bool> Outbox::keep(ScreenshotUpload upload)
{
    // bodyBytes and the digest are left empty; they only matter for headers read back from files.
    OutboxHeader header{upload.taskId, upload.timesheetId, upload.timeCaptured, upload.sessionStartedAt, 0, {}};
    QCoro::Task<bool> writing = write(header, [upload] { return upload.toJson(ScreenshotUpload::Members::Stored).toObject(); });
    co_return co_await writing;
}

QCoro::Task<AtomicFile::Result> Outbox::writeFile(Entry entry, std::function<QJsonObject()> makeItem)
{
    // Fails without touching the disk when the folder is not open, giving the open error or a
    // generic one.
    if (!isOpen())
        co_return AtomicFile::Result{false, 0, m_openError.isEmpty() ? QStringLiteral("the outbox is not open") : m_openError};
    QCoro::Task<AtomicFile::Result> writing = runOffLoop(
        [makeItem, path = pathOf(entry.name)] { return AtomicFile::write(path, OutboxItemFile::encode(makeItem())); },
        fileWorkPool());
    co_return co_await writing;
}

QCoro::Task<bool> Outbox::write(OutboxHeader header, std::function<QJsonObject()> makeItem)
{
    if (m_opening)
        co_await qCoro(this, &Outbox::openFinished);
    // The position is taken before the write, so even an entry held only in memory has a unique
    // name, and positions are never reused in one run.
    Entry entry{nameFor(m_nextPosition++), header, {}};
    QCoro::Task<AtomicFile::Result> writing = writeFile(entry, makeItem);
    const AtomicFile::Result written = co_await writing;
    if (!written.ok) {
        // makeItem runs again here, on the loop, to hold the item in memory.
        entry.unsaved = std::make_shared<const QJsonObject>(makeItem());
        insertEntry(entry);
        // ENOSPC is turned into a readable reason; other errors pass through as the writer
        // reported them.
        noteUnkept(entry, written.errorCode == ENOSPC ? QStringLiteral("the disk is full") : written.error);
        co_return false;
    }
    m_unkept.clear();
    insertEntry(entry);
    co_return true;
}

QCoro::Task<std::optional<QString>> Outbox::keepWhileSending(ScreenshotUpload upload)
{
    if (m_opening)
        co_await qCoro(this, &Outbox::openFinished);
    Entry entry{nameFor(m_nextPosition++), {upload.taskId, upload.timesheetId, upload.timeCaptured, upload.sessionStartedAt, 0, {}}, {}};
    QCoro::Task<AtomicFile::Result> writing =
        writeFile(entry, [upload] { return upload.toJson(ScreenshotUpload::Members::Stored).toObject(); });
    const AtomicFile::Result written = co_await writing;
    // Nothing is held on failure; the caller sends without a copy.
    if (!written.ok) {
        logLine(lcEngine, QStringLiteral("Outbox: the screenshot of %1 is sent without a copy on disk (%2)").arg(describe(entry.header), written.error));
        co_return std::nullopt;
    }
    // Kept out of m_entries, so size() and the sync do not see it until sendingEnded.
    m_sending.append(entry);
    co_return entry.name;
}

QCoro::Task<> Outbox::sendingEnded(QString name, bool accepted)
{
    const auto it = std::find_if(m_sending.begin(), m_sending.end(), [&name](const Entry &e) { return e.name == name; });
    // An unknown or already ended name is ignored.
    if (it == m_sending.end())
        co_return;
    const Entry entry = *it;
    m_sending.erase(it);
    if (!accepted) {
        // A refused item rejoins m_entries by name, ahead of uploads kept after it.
        insertEntry(entry);
        co_return;
    }
    QCoro::Task<> removing = remove(entry);
    co_await removing;
}

QCoro::Task<bool> Outbox::keepAt(qint64 position, QJsonObject item)
{
    const QString name = nameFor(position);
    // The fixed name makes a repeated migration skip items already moved in.
    if (std::any_of(m_entries.cbegin(), m_entries.cend(), [&name](const Entry &e) { return e.name == name; }))
        co_return true; // moved in by an earlier start
    QCoro::Task<AtomicFile::Result> writing = runOffLoop(
        [item, path = pathOf(name)] { return AtomicFile::write(path, OutboxItemFile::encode(item)); }, fileWorkPool());
    const AtomicFile::Result written = co_await writing;
    if (!written.ok) {
        logLine(lcEngine, QStringLiteral("Outbox: cannot keep an item of the old offline list: %1").arg(written.error));
        co_return false;
    }
    insertEntry({name, headerOf(item), {}});
    co_return true;
}

QCoro::Task<Outbox::ReadResult> Outbox::read(Entry entry)
{
    // An item held in memory needs no disk read.
    if (entry.unsaved)
        co_return ReadResult{*entry.unsaved, {}};
    struct Outcome
    {
        ReadResult result;
        bool gone = false;
        std::optional<QString> notAside;
    };
    QCoro::Task<Outcome> reading = runOffLoop(
        [path = pathOf(entry.name), aside = setAsideDirectory()] {
            Outcome o;
            // A file gone from disk is dropped from the index without a log line.
            if (!QFile::exists(path)) {
                o.gone = true;
                o.result.error = QStringLiteral("%1 is gone").arg(path);
                return o;
            }
            o.result.item = OutboxItemFile::readItem(path, &o.result.error);
            // A damaged file is renamed aside off the loop; the reason it could not be is kept for
            // the log.
            if (!o.result.item)
                o.notAside = renameAside(path, aside);
            return o;
        },
        fileWorkPool());
    const Outcome outcome = co_await reading;
    if (outcome.result.item)
        co_return outcome.result;
    // Both failure cases leave the index, so a sync does not ask for the item again.
    dropEntry(entry.name);
    if (!outcome.gone)
        logLine(lcEngine, asideLine(entry.name, outcome.result.error, outcome.notAside, setAsideDirectory()));
    co_return outcome.result;
}

QCoro::Task<> Outbox::remove(Entry entry)
{
    // Dropped from the index before the await, so the entry is no longer offered while the file
    // removal runs.
    dropEntry(entry.name);
    if (entry.unsaved)
        co_return;
    QCoro::Task<bool> removing = runOffLoop([path = pathOf(entry.name)] { return QFile::remove(path); }, fileWorkPool());
    const bool removed = co_await removing;
    // The failure is only logged; the file stays in the folder and the next open's scan indexes it
    // again.
    if (!removed)
        logLine(lcEngine, QStringLiteral("Outbox: cannot remove %1 after the server accepted it").arg(entry.name));
}

qint64 Outbox::timesheetFor(const Entry &entry) const
{
    // An item's own timesheet wins; without one, and without a session, the result is 0.
    if (entry.header.timesheetId != 0 || !entry.header.sessionStartedAt)
        return entry.header.timesheetId;
    for (const auto &[session, task, timesheet] : m_timesheets)
        if (session == *entry.header.sessionStartedAt && task == entry.header.taskId)
            return timesheet;
    return 0;
}

QCoro::Task<> Outbox::assignTimesheet(qint64 sessionStartedAt, qint64 taskId, qint64 timesheetId)
{
    // Sessions with items still waiting for a timesheet are remembered, and the latest one
    // always: an upload of it still on its way (built before the id came) may yet fail and wait.
    const auto waitsFor = [this](qint64 session, qint64 task) {
        // Compares the optional session start with a plain value, so items without a session never
        // match.
        const auto waits = [&](const Entry &e) {
            return e.header.timesheetId == 0 && e.header.sessionStartedAt == session && e.header.taskId == task;
        };
        return std::any_of(m_entries.cbegin(), m_entries.cend(), waits) || std::any_of(m_sending.cbegin(), m_sending.cend(), waits);
    };
    // Drops the pair being assigned (it is appended fresh) and every pair that no kept or sending
    // item still waits for. Example: assigning (S, T) when (S0, T0) has nothing waiting leaves
    // only (S, T).
    m_timesheets.removeIf([&](const auto &t) {
        return (std::get<0>(t) == sessionStartedAt && std::get<1>(t) == taskId) || !waitsFor(std::get<0>(t), std::get<1>(t));
    });
    m_timesheets.append({sessionStartedAt, taskId, timesheetId});
    co_await saveTimesheets();
}

void Outbox::loadTimesheets()
{
    QFile file(pathOf(kTimesheetsFile));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // At most 1 MiB is read; a malformed file gives an empty array, and tuples whose length is not
    // three are skipped.
    for (const QJsonValue &v : QJsonDocument::fromJson(file.read(1 << 20)).array()) {
        const QJsonArray t = v.toArray();
        if (t.size() == 3)
            m_timesheets.append({qint64(t.at(0).toDouble()), qint64(t.at(1).toDouble()), qint64(t.at(2).toDouble())});
    }
}

QCoro::Task<> Outbox::saveTimesheets()
{
    // Not open: nothing is written, and the in-memory list still serves this run.
    if (!isOpen())
        co_return;
    QJsonArray list;
    for (const auto &[session, task, timesheet] : std::as_const(m_timesheets))
        list.append(QJsonArray{session, task, timesheet});
    QCoro::Task<AtomicFile::Result> writing = runOffLoop(
        [path = pathOf(kTimesheetsFile), text = QJsonDocument(list).toJson(QJsonDocument::Compact)] {
            return AtomicFile::write(path, text);
        },
        fileWorkPool());
    const AtomicFile::Result written = co_await writing;
    if (!written.ok)
        logLine(lcEngine, QStringLiteral("Outbox: cannot note a session's timesheet: %1").arg(written.error));
}

QCoro::Task<bool> Outbox::writeAside(QString name, QByteArray content)
{
    QCoro::Task<AtomicFile::Result> writing = runOffLoop(
        [aside = setAsideDirectory(), name, content] {
            if (!makePrivateDir(aside))
                return AtomicFile::Result{false, 0, QStringLiteral("cannot create %1").arg(aside)};
            QFile earlier(aside + QLatin1Char('/') + name);
            // An identical copy from an earlier start counts as written; sizes are compared before
            // the contents are read.
            if (earlier.open(QIODevice::ReadOnly) && earlier.size() == content.size() && earlier.readAll() == content)
                return AtomicFile::Result{true, 0, {}}; // set aside by an earlier start
            // Otherwise a free name is chosen so that a different earlier copy is kept.
            return AtomicFile::write(asideTarget(aside, name), content);
        },
        fileWorkPool());
    const AtomicFile::Result written = co_await writing;
    if (!written.ok)
        logLine(lcEngine, QStringLiteral("Outbox: cannot set aside %1: %2").arg(name, written.error));
    co_return written.ok;
}

QCoro::Task<bool> Outbox::moveAside(QString path, QString reason)
{
    QCoro::Task<std::optional<QString>> moving = runOffLoop([path, aside = setAsideDirectory()] { return renameAside(path, aside); },
                                                            fileWorkPool());
    const std::optional<QString> notAside = co_await moving;
    logLine(lcEngine, asideLine(path, reason, notAside, setAsideDirectory()));
    // True only when the rename succeeded; the outcome is logged either way.
    co_return !notAside;
}
