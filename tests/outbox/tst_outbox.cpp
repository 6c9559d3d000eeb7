// The outbox: one file per kept upload, sent one at a time and removed once accepted; damaged items
// set aside on their own; old-style lists moved in; one process at a time. Processes that must be
// killed or must hold the outbox run this same executable in a child role (QUORVEL_OUTBOX_CHILD).
#include "http_test_server.h"
#include "log_capture.h"
#include "outbox_test_support.h"

#include "common/log.h"
#include "platform/preferences_store.h"
#include "services/outbox.h"
#include "services/outbox_sync.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

const QString kUploadPath = QStringLiteral("/quorvel/api/timesheet/screenshot");

QList<qint64> capturedTimes(const QList<HttpTestServer::Request> &requests)
{
    QList<qint64> times;
    for (const HttpTestServer::Request &r : requests)
        times << qint64(QJsonDocument::fromJson(r.body).object().value("time_captured").toDouble());
    return times;
}

QJsonObject bodyOf(const HttpTestServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

bool keepAll(Outbox &outbox, const QList<QJsonObject> &items)
{
    for (const QJsonObject &item : items)
        if (!awaitTask(outbox.keep(item)).value_or(false))
            return false;
    return true;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every file under dir with its bytes, by path relative to dir.
QHash<QString, QByteArray> contentsUnder(const QString &dir)
{
    QHash<QString, QByteArray> all;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        all.insert(QDir(dir).relativeFilePath(path), fileBytes(path));
    }
    return all;
}

bool containsBytes(const QHash<QString, QByteArray> &files, const QByteArray &bytes)
{
    return std::any_of(files.cbegin(), files.cend(), [&bytes](const QByteArray &b) { return b == bytes; });
}

// A small tmpfs over dir for the test's life, filled up on demand (needs root, as CI runs).
class SmallDisk
{
public:
    explicit SmallDisk(const QString &dir) : m_dir(dir)
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Writes a filler file until the disk refuses more.
    void fill()
    {
        QFile filler(m_dir + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

private:
    QString m_dir;
    bool m_mounted = false;
};

} // namespace

class TestOutbox : public QObject
{
    Q_OBJECT
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<OutboxHome> m_home;

    QProcess *startChild(const QString &role)
    {
        auto *child = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_OUTBOX_CHILD"), role);
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(), {});
        if (!child->waitForStarted())
            return nullptr;
        return child;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<HttpTestServer>();
        m_server->setReply(kUploadPath, HttpTestServer::json(R"({"timesheet_id": 9})"));
        m_home = std::make_unique<OutboxHome>(m_server->baseUrl());
    }
    void cleanup()
    {
        m_home.reset();
        m_server.reset();
    }

    // Each upload is a private file of its own; a later start lists them from their headers and
    // a sync sends them oldest first, each removed once accepted.
    void keptUploadsSurviveARestartAndLeaveOnceAccepted()
    {
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            QVERIFY(keepAll(outbox, {keptItem(100, 4), keptItem(200, 4), keptItem(300, 4)}));
        }
        const QString dir = m_home->outboxDir();
        const QStringList files = itemFiles(dir);
        QCOMPARE(files.size(), 3);
        struct stat folder;
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, mode_t(0700));
        for (const QString &f : files) {
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(dir + "/" + f).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }

        // The second is refused: it stays, the others go.
        m_server->enqueueReply(kUploadPath, HttpTestServer::json("{}"));
        m_server->enqueueReply(kUploadPath, HttpTestServer::json("{}", 500));
        LogCapture log;
        Outbox outbox;
        QVERIFY(awaitTask(outbox.open()).value_or(false));
        QCOMPARE(outbox.size(), 3);
        OutboxSync sync(outbox);
        QVERIFY(awaitTask(sync.sync()));
        QCOMPARE(capturedTimes(m_server->requests()), (QList<qint64>{100, 200, 300}));
        QCOMPARE(bodyOf(m_server->requests().at(0)).value("keystroke_count").toInt(), 11);
        QVERIFY(!bodyOf(m_server->requests().at(0)).contains("session_started_at"));
        QCOMPARE(itemFiles(dir), QStringList{files.at(1)});
        QVERIFY(log.contains(QStringLiteral("Syncing 3 offline screenshots...")));
        QVERIFY(log.contains(QStringLiteral("1 screenshots failed to sync")));
    }

    // With the server out of reach a sync stops at the first item: the rest wait for the next
    // sync instead of being read from disk and sent into the void one by one.
    void anUnreachableServerEndsThePassAtOnce()
    {
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            QVERIFY(keepAll(outbox, {keptItem(100, 4), keptItem(200, 4), keptItem(300, 4)}));
        }
        PreferencesStore::instance().setValue(QStringLiteral("base_url"),
                                              QStringLiteral("http://127.0.0.1:%1").arg(HttpTestServer::closedPort()));
        LogCapture log;
        Outbox outbox;
        QVERIFY(awaitTask(outbox.open()).value_or(false));
        OutboxSync sync(outbox);
        QVERIFY(awaitTask(sync.sync(), 20000));
        QCOMPARE(log.countStartingWith({QStringLiteral("=== API Request Size Analysis ===")}), 1);
        QVERIFY(log.contains(QStringLiteral("3 screenshots failed to sync")));
        QCOMPARE(outbox.size(), 3);
    }

    // A session whose uploads were all kept gets one timesheet: the id the first accepted upload
    // brings goes with the rest, also after a restart in between.
    void aSessionKeptWithoutTimesheetArrivesUnderOne()
    {
        m_server->enqueueReply(kUploadPath, HttpTestServer::json(R"({"timesheet_id": 42})"));
        m_server->enqueueReply(kUploadPath, HttpTestServer::json("{}", 503));
        m_server->setReply(kUploadPath, HttpTestServer::json(R"({"timesheet_id": 42})"));
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            QVERIFY(keepAll(outbox, {keptItem(100, 0, 7, 1000), keptItem(200, 0, 7, 1000), keptItem(300, 0, 8, 1000)}));
            OutboxSync sync(outbox);
            QSignalSpy created(&sync, &OutboxSync::timesheetCreated);
            QVERIFY(awaitTask(sync.sync()));
            QCOMPARE(created.size(), 2); // task 7's session, then task 8's
            QCOMPARE(created.at(0).at(0).toLongLong(), 42);
        }
        Outbox outbox;
        QVERIFY(awaitTask(outbox.open()).value_or(false));
        QCOMPARE(outbox.size(), 1);
        OutboxSync sync(outbox);
        QVERIFY(awaitTask(sync.sync()));
        const QList<HttpTestServer::Request> sent = m_server->requests();
        QCOMPARE(capturedTimes(sent), (QList<qint64>{100, 200, 300, 200}));
        QCOMPARE(bodyOf(sent.at(0)).value("timesheet_id").toInt(), 0);
        QCOMPARE(bodyOf(sent.at(1)).value("timesheet_id").toInt(), 42);
        QCOMPARE(bodyOf(sent.at(2)).value("timesheet_id").toInt(), 0); // another task's session
        QCOMPARE(bodyOf(sent.at(3)).value("timesheet_id").toInt(), 42);
        QVERIFY(outbox.isEmpty());
    }

    // A damaged item is set aside on its own, byte for byte; every other item is sent.
    void aDamagedItemIsSetAsideAlone_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << "cut";
        QTest::newRow("header garbled") << "header";
        QTest::newRow("a byte of an image changed") << "flip";
        QTest::newRow("empty file") << "empty";
    }
    void aDamagedItemIsSetAsideAlone()
    {
        QFETCH(QString, damage);
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            QVERIFY(keepAll(outbox, {keptItem(100, 4), keptItem(200, 4, 7, 1000, 4096), keptItem(300, 4)}));
        }
        const QString damaged = m_home->outboxDir() + "/" + itemFiles(m_home->outboxDir()).at(1);
        QByteArray bytes = fileBytes(damaged);
        if (damage == "cut")
            bytes.chop(1000);
        else if (damage == "header")
            bytes.replace(0, 10, "##########");
        else if (damage == "flip")
            bytes[bytes.size() - 1000] = bytes.at(bytes.size() - 1000) == 'B' ? 'C' : 'B';
        else
            bytes.clear();
        writeBytes(damaged, bytes);

        LogCapture log;
        Outbox outbox;
        QVERIFY(awaitTask(outbox.open()).value_or(false));
        OutboxSync sync(outbox);
        QVERIFY(awaitTask(sync.sync()));
        QCOMPARE(capturedTimes(m_server->requests()), (QList<qint64>{100, 300}));
        QVERIFY(itemFiles(m_home->outboxDir()).isEmpty());
        const QDir aside(outbox.setAsideDirectory());
        QCOMPARE(aside.entryList(QDir::Files).size(), 1);
        QCOMPARE(fileBytes(aside.filePath(aside.entryList(QDir::Files).first())), bytes);
        QVERIFY(log.anyContains(QStringLiteral("set aside in")));
    }

    // Lists older versions kept (the preference, then the list file) move in oldest first; each
    // source goes once all of it is in; a move cut short never keeps an item twice.
    void oldListsMoveInOnce()
    {
        QJsonArray preference{keptItem(10), keptItem(20)};
        PreferencesStore::instance().setValue(QStringLiteral("offline_screenshot_queue"),
                                              QString::fromUtf8(QJsonDocument(preference).toJson(QJsonDocument::Compact)));
        const QJsonArray list{keptItem(30), QJsonValue(17), keptItem(40), keptItem(50)};
        const QString listPath = m_home->dataDir() + "/offline_screenshot_queue.json";
        writeBytes(listPath, QJsonDocument(list).toJson(QJsonDocument::Compact));
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
        }
        // Started again with the sources back, as after a kill just before their removal.
        PreferencesStore::instance().setValue(QStringLiteral("offline_screenshot_queue"),
                                              QString::fromUtf8(QJsonDocument(preference).toJson(QJsonDocument::Compact)));
        writeBytes(listPath, QJsonDocument(list).toJson(QJsonDocument::Compact));
        Outbox outbox;
        QVERIFY(awaitTask(outbox.open()).value_or(false));
        QCOMPARE(outbox.size(), 5);
        QVERIFY(!PreferencesStore::instance().contains(QStringLiteral("offline_screenshot_queue")));
        QVERIFY(!QFile::exists(listPath));
        OutboxSync sync(outbox);
        QVERIFY(awaitTask(sync.sync()));
        QCOMPARE(capturedTimes(m_server->requests()), (QList<qint64>{10, 20, 30, 40, 50}));
        // The element that was no upload is set aside, the others are gone with their upload.
        QCOMPARE(QDir(outbox.setAsideDirectory()).entryList(QDir::Files).size(), 1);
    }

    // On a full disk: a damaged item and an unreadable old list are set aside by renaming, an
    // old preference whose copy cannot be written stays, and uploads that cannot be kept are
    // held in memory and told in one growing list.
    void aFullDiskDeletesNothing()
    {
        SmallDisk disk(m_home->dataDir());
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            QVERIFY(keepAll(outbox, {keptItem(100, 4), keptItem(200, 4, 7, 1000, 8192)}));
        }
        const QString damaged = m_home->outboxDir() + "/" + itemFiles(m_home->outboxDir()).at(1);
        QByteArray cut = fileBytes(damaged);
        cut.chop(5000);
        writeBytes(damaged, cut);
        const QByteArray brokenList = QJsonDocument(QJsonArray{keptItem(5)}).toJson().chopped(20);
        writeBytes(m_home->dataDir() + "/offline_screenshot_queue.json", brokenList);
        PreferencesStore::instance().setValue(QStringLiteral("offline_screenshot_queue"), QStringLiteral("[{\"task_id\": 7,"));
        disk.fill();

        Outbox outbox;
        QSignalSpy failed(&outbox, &Outbox::keepFailed);
        QVERIFY(awaitTask(outbox.open()).value_or(false));
        QCOMPARE(outbox.size(), 1);
        const QHash<QString, QByteArray> files = contentsUnder(m_home->dataDir());
        QVERIFY(containsBytes(files, cut));
        QVERIFY(containsBytes(files, brokenList));
        QCOMPARE(PreferencesStore::instance().value(QStringLiteral("offline_screenshot_queue")).toString(),
                 QStringLiteral("[{\"task_id\": 7,"));

        QVERIFY(!awaitTask(outbox.keep(keptItem(300, 4, 7, 1000, 200000))).value_or(true));
        QVERIFY(!awaitTask(outbox.keep(keptItem(400, 4, 7, 1000, 200000))).value_or(true));
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed.at(1).at(0).toStringList().size(), 2);
        QVERIFY(failed.at(1).at(1).toString().contains("disk is full"));
        OutboxSync sync(outbox);
        QVERIFY(awaitTask(sync.sync()));
        QCOMPARE(capturedTimes(m_server->requests()), (QList<qint64>{100, 300, 400}));
    }

    // While one process holds the outbox, a second writes nothing to it; the lock goes with the
    // process, however it ends.
    void twoProcessesNeverShareTheOutbox()
    {
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            QVERIFY(keepAll(outbox, {keptItem(100, 4), keptItem(200, 4)}));
        }
        QProcess *holder = startChild(QStringLiteral("hold"));
        QVERIFY(holder);
        QVERIFY(holder->waitForReadyRead(10000));
        QCOMPARE(holder->readLine().trimmed(), QByteArray("open"));

        const QStringList before = itemFiles(m_home->outboxDir());
        Outbox second;
        QSignalSpy failed(&second, &Outbox::keepFailed);
        QVERIFY(!awaitTask(second.open()).value_or(true));
        QVERIFY2(second.openError().contains(QStringLiteral("in use by another Quorvel process (pid %1)").arg(holder->processId())),
                 qPrintable(second.openError()));
        // The worker's notice names the screenshot in the worker's formats; the log in English.
        const QLocale formats;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(formats); });
        LogCapture log;
        QVERIFY(!awaitTask(second.keep(keptItem(300, 4))).value_or(true));
        QCOMPARE(failed.size(), 1);
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(300);
        QCOMPARE(failed.at(0).at(0).toStringList(), QStringList{QLocale(QLocale::German, QLocale::Germany).toString(taken, QLocale::ShortFormat)});
        QVERIFY2(log.anyContains(QStringLiteral("Outbox: the screenshot of %1 could not be kept on disk")
                                  .arg(QLocale::c().toString(taken, QStringLiteral("MMM d, HH:mm:ss")))),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(itemFiles(m_home->outboxDir()), before);

        holder->kill();
        QVERIFY(holder->waitForFinished(5000));
        Outbox third;
        QVERIFY(awaitTask(third.open()).value_or(false));
        QCOMPARE(third.size(), 2);
    }

    // A sync killed mid-way repeats nothing the server accepted: the next one sends the rest.
    void aSyncKilledMidwayRepeatsNothing()
    {
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            QVERIFY(keepAll(outbox, {keptItem(1, 4), keptItem(2, 4), keptItem(3, 4), keptItem(4, 4), keptItem(5, 4), keptItem(6, 4)}));
        }
        for (int i = 0; i < 3; ++i)
            m_server->enqueueReply(kUploadPath, HttpTestServer::json(R"({"timesheet_id": 4})"));
        HttpTestServer::Reply silent;
        silent.neverAnswer = true;
        m_server->setReply(kUploadPath, silent);
        QProcess *first = startChild(QStringLiteral("sync"));
        QVERIFY(first);
        QVERIFY(m_server->waitForRequests(4, 20000));
        first->kill(); // while the server holds the fourth
        QVERIFY(first->waitForFinished(5000));
        const QList<qint64> accepted = capturedTimes(m_server->requests()).mid(0, 3);

        m_server->clearRequests();
        m_server->setReply(kUploadPath, HttpTestServer::json(R"({"timesheet_id": 4})"));
        QProcess *second = startChild(QStringLiteral("sync"));
        QVERIFY(second);
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 30000); // the server answers meanwhile
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(accepted + capturedTimes(m_server->requests()), (QList<qint64>{1, 2, 3, 4, 5, 6}));
        QVERIFY(itemFiles(m_home->outboxDir()).isEmpty());
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString role = qEnvironmentVariable("QUORVEL_OUTBOX_CHILD");
    if (!role.isEmpty())
        return runOutboxChild(role);
    TestOutbox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outbox.moc"
