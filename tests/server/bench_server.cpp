#include <QtTest>

#include "api_client.h"
#include "raw_http.h"
#include "database.h"
#include "organisation.h"
#include "password_hasher.h"
#include "server_test_data.h"

#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <unistd.h>

namespace {

// One quorvel-server program on a fresh data directory, set up through its own administration
// commands (so an older build makes its own database), loaded with uploads over loopback.
class UploadLoad
{
public:
    UploadLoad(QString program, QByteArray imageBase64) : m_program(std::move(program)), m_image(std::move(imageBase64)) {}
    ~UploadLoad()
    {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }

    const QString &problem() const { return m_problem; }

    bool start()
    {
        const auto admin = [this](const QStringList &args, const QByteArray &input = {}) {
            QProcess p;
            p.start(m_program, QStringList{QStringLiteral("--data"), m_dir.path()} + args);
            p.write(input);
            p.closeWriteChannel();
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                m_problem = QString::fromUtf8(p.readAllStandardError());
            return m_problem.isEmpty();
        };
        if (!admin({QStringLiteral("add-user"), QStringLiteral("bench")}, "bench-password\n")
            || !admin({QStringLiteral("add-project"), QStringLiteral("P")})
            || !admin({QStringLiteral("add-task"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("T")})
            || !admin({QStringLiteral("assign"), QStringLiteral("bench"), QStringLiteral("1")}))
            return false;
        m_server.start(m_program, {QStringLiteral("--data"), m_dir.path(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QString seen;
        QTest::qWaitFor([&] {
            seen += QString::fromUtf8(m_server.readAllStandardOutput());
            m_port = quint16(listening.match(seen).captured(1).toUInt());
            return m_port != 0;
        }, 15000);
        if (!m_port) {
            m_problem = QStringLiteral("the server did not start: ") + seen;
            return false;
        }
        m_key = ApiClient(m_port).signIn(QStringLiteral("bench"), QStringLiteral("bench-password")).toLatin1();
        if (m_key.isEmpty())
            m_problem = QStringLiteral("cannot sign in");
        return !m_key.isEmpty();
    }

    // Uploads one after another on one connection; the server's CPU time per upload.
    double cpuMsPerUpload(int uploads)
    {
        RawHttp client(m_port);
        send(client); // the first warms the server's buffers and database
        if (client.answer(60000).status != 200)
            return fail(QStringLiteral("the warm-up upload failed"));
        const qint64 before = cpuTicks();
        for (int i = 0; i < uploads; ++i) {
            send(client);
            if (client.answer(60000).status != 200)
                return fail(QStringLiteral("an upload failed"));
        }
        return double(cpuTicks() - before) * 1000.0 / sysconf(_SC_CLK_TCK) / uploads;
    }

    // `clients` connections (from several loopback addresses) each send `each` uploads, the next
    // as soon as the last is answered; all uploads over the wall time.
    double uploadsPerSecond(int clients, int each)
    {
        std::vector<std::unique_ptr<RawHttp>> senders;
        std::vector<int> left(size_t(clients), each);
        for (int i = 0; i < clients; ++i)
            senders.push_back(std::make_unique<RawHttp>(m_port, QHostAddress(QStringLiteral("127.0.1.%1").arg(1 + i % 8))));
        QElapsedTimer t;
        t.start();
        for (auto &s : senders)
            send(*s);
        int done = 0;
        bool failed = false;
        QTimer pump;
        QEventLoop loop;
        QObject::connect(&pump, &QTimer::timeout, &loop, [&] {
            for (size_t i = 0; i < senders.size(); ++i) {
                RawHttp::Answer a;
                while (senders[i]->takeAnswer(&a)) {
                    failed = failed || a.status != 200;
                    ++done;
                    if (--left[i] > 0)
                        send(*senders[i]);
                }
            }
            if (done == clients * each || failed || t.elapsed() > 300'000)
                loop.quit();
        });
        pump.start(1);
        loop.exec();
        if (failed || done != clients * each)
            return fail(QStringLiteral("%1 of %2 uploads answered 200").arg(done).arg(clients * each));
        return done * 1000.0 / t.elapsed();
    }

private:
    double fail(const QString &why)
    {
        m_problem = why;
        return -1;
    }

    // Every upload its own capture time: both builds take an upload at a second already stored
    // as a repeat of it.
    void send(RawHttp &client)
    {
        const qint64 captured = QDateTime::currentSecsSinceEpoch() - 100'000 + m_sent++;
        const QByteArray head = R"({"task_id":1,"timesheet_id":0,"total_spent_mins":0,"time_captured":)"
                                + QByteArray::number(captured)
                                + R"(,"keystroke_count":1,"mouseclick_count":1,"mouse_movement_pixels":1,"active_app":"a",)"
                                  R"("active_window_title":"t","active_url":null,"idle_time_seconds":0,"active_time_seconds":1,)"
                                  R"("description":"d","screenshot_image":[")";
        const QByteArray tail = "\"]}";
        client.socket().write("POST /quorvel/api/timesheet/screenshot HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_key
                              + "\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(head.size() + m_image.size() + tail.size()) + "\r\n\r\n" + head);
        client.socket().write(m_image);
        client.socket().write(tail);
    }

    qint64 cpuTicks() const
    {
        QFile f(QStringLiteral("/proc/%1/stat").arg(m_server.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = f.readAll().split(')').last().split(' ');
        return fields.value(12).toLongLong() + fields.value(13).toLongLong(); // utime + stime
    }

    QString m_program;
    QByteArray m_image;
    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    QByteArray m_key;
    qint64 m_sent = 0;
    QString m_problem;
};

} // namespace

// Run on demand (label bench): how long the server takes to sign a user in and to take uploads
// of growing size over loopback, including base64 decoding, PNG checks, files and SQLite; how
// quickly others are served while wrong sign-ins pour in; and how many uploads a second it takes
// from many clients at once.
class BenchServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    std::unique_ptr<ApiClient> m_client;
    QString m_key;
    quint16 m_port = 0;

    static qint64 percentile95(QList<qint64> ms)
    {
        std::sort(ms.begin(), ms.end());
        return ms.at(qsizetype(std::ceil(0.95 * ms.size())) - 1);
    }

    // A PNG of about `bytes` bytes that does not compress (noise), as base64 text.
    static QString noisePng(int bytes)
    {
        const int side = int(std::sqrt(bytes / 4.0));
        QImage image(side, side, QImage::Format_ARGB32);
        auto *rng = QRandomGenerator::global();
        for (int y = 0; y < side; ++y)
            rng->fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), side);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 0);
        return QString::fromLatin1(png.toBase64());
    }

private slots:
    void initTestCase()
    {
        // The server runs as its own process, as in use: sharing this test's event loop with
        // the HTTP client would measure the interleaving, not the server.
        QString e;
        {
            Database db;
            QVERIFY2(db.open(m_dir.path(), &e), qPrintable(e));
            Organisation org(db);
            QVERIFY(org.addUser(QStringLiteral("bench"), {}, QStringLiteral("bench-password"), &e));
            QVERIFY(org.addUser(QStringLiteral("victim"), {}, QStringLiteral("victim-password"), &e));
            QVERIFY(org.addProject(QStringLiteral("P"), 10, &e));
            QVERIFY(org.addTask(1, 0, QStringLiteral("T"), {}, &e));
            QVERIFY(org.assign(1, 1, &e));
        }
        m_server.start(qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel-server"),
                       {QStringLiteral("--data"), m_dir.path(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QString seen;
        quint16 port = 0;
        QTest::qWaitFor([&] {
            seen += QString::fromUtf8(m_server.readAllStandardOutput());
            port = quint16(listening.match(seen).captured(1).toUInt());
            return port != 0;
        }, 15000);
        QVERIFY2(port, qPrintable(seen));
        m_port = port;
        m_client = std::make_unique<ApiClient>(port);
        m_key = m_client->signIn(QStringLiteral("bench"), QStringLiteral("bench-password"));
        QVERIFY(!m_key.isEmpty());
    }

    void cleanupTestCase()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    void signIn()
    {
        QElapsedTimer t;
        t.start();
        constexpr int rounds = 5;
        for (int i = 0; i < rounds; ++i)
            QVERIFY(!m_client->signIn(QStringLiteral("bench"), QStringLiteral("bench-password")).isEmpty());
        qInfo("sign-in: %.0f ms each (PBKDF2-SHA256, %d iterations)", double(t.elapsed()) / rounds,
              PasswordHasher::defaultIterations);
    }

    void signInWhileWrongSignInsRun()
    {
        // Twenty clients from another address guess the victim's password over and over, each
        // sending its next guess as soon as the last is answered (refused or told to wait).
        const QByteArray guess = postRequest("/quorvel/api/authenticate",
                                             R"({"db": "quorvel", "login": "victim", "password": "wrong"})");
        std::vector<std::unique_ptr<RawHttp>> attackers;
        for (int i = 0; i < 20; ++i) {
            attackers.push_back(std::make_unique<RawHttp>(m_port, QHostAddress(QStringLiteral("127.0.0.2"))));
            attackers.back()->send(guess);
        }
        int answered = 0;
        QTimer pump;
        connect(&pump, &QTimer::timeout, this, [&] {
            for (auto &a : attackers) {
                RawHttp::Answer answer;
                while (a->takeAnswer(&answer)) {
                    ++answered;
                    a->send(guess);
                }
            }
        });
        pump.start(1);
        QList<qint64> signIn;
        QList<qint64> settings;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            QVERIFY(!m_client->signIn(QStringLiteral("bench"), QStringLiteral("bench-password")).isEmpty());
            signIn << t.elapsed();
            t.restart();
            QCOMPARE(m_client->get(QStringLiteral("/settings"), m_key).status, 200);
            settings << t.elapsed();
        }
        pump.stop();
        qInfo("while 20 clients guess passwords (%d wrong sign-ins answered): sign-in p95 %lld ms, settings p95 %lld ms",
              answered, percentile95(signIn), percentile95(settings));
        QVERIFY(percentile95(signIn) <= 1000);
        QVERIFY(percentile95(settings) <= 1000);
    }

    void uploadCostAndThroughput()
    {
        // Server CPU per 2.7 MB upload and uploads a second with 10, 25 and 50 clients at once,
        // for this build and, in the same run, for an earlier build given in
        // QUORVEL_BASELINE_SERVER (a quorvel-server built from an older commit).
        const QByteArray image = noisePng(2'000'000).toLatin1();
        const QString baseline = qEnvironmentVariable("QUORVEL_BASELINE_SERVER");
        QList<QPair<QString, QString>> servers;
        if (!baseline.isEmpty())
            servers << qMakePair(QStringLiteral("baseline"), baseline);
        servers << qMakePair(QStringLiteral("this build"), qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel-server"));
        qInfo("machine: %d cores; upload body %.2f MB (a %.2f MB PNG)", QThread::idealThreadCount(),
              (image.size() + 400) / 1e6, image.size() * 3 / 4 / 1e6);
        for (const auto &[name, program] : std::as_const(servers)) {
            UploadLoad load(program, image);
            QVERIFY2(load.start(), qPrintable(load.problem()));
            const double cpuMs = load.cpuMsPerUpload(20);
            QVERIFY2(cpuMs > 0, qPrintable(load.problem()));
            QStringList rates;
            for (int clients : {10, 25, 50}) {
                const double perSecond = load.uploadsPerSecond(clients, 4);
                QVERIFY2(perSecond > 0, qPrintable(load.problem()));
                rates << QStringLiteral("%1 clients %2/s").arg(clients).arg(perSecond, 0, 'f', 1);
            }
            qInfo("%-10s server CPU per upload %.1f ms; %s", qPrintable(name), cpuMs, qPrintable(rates.join(QStringLiteral(", "))));
        }
    }

    void upload_data()
    {
        QTest::addColumn<int>("pngBytes");
        for (int mib : {1, 4, 8, 16, 32})
            QTest::addRow("%d MiB PNG", mib) << mib * 1024 * 1024;
    }
    void upload()
    {
        QFETCH(int, pngBytes);
        // A capture time of its own, or the server answers it as a retry of an earlier one.
        static qint64 captured = QDateTime::currentSecsSinceEpoch() - 2000;
        QJsonObject body = ServerTestData::uploadBody(1, 0, 0, ++captured);
        body[QStringLiteral("screenshot_image")] = QJsonArray{noisePng(pngBytes)};
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        QElapsedTimer t;
        t.start();
        const auto r = m_client->postRaw(QStringLiteral("/timesheet/screenshot"), json, m_key);
        const qint64 ms = t.elapsed();
        QCOMPARE(r.status, 200);
        qInfo("upload of %.1f MB body: %lld ms", json.size() / 1e6, ms);
    }
};

QTEST_GUILESS_MAIN(BenchServer)
#include "bench_server.moc"
