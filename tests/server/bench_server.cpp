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

    void concurrentUploads()
    {
        // Fifty clients (from two addresses: each may hold 32 connections) send a 2.7 MB PNG at once.
        constexpr int clients = 50;
        const QString image = noisePng(2'700'000);
        QList<QByteArray> requests;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < clients; ++i) {
            QJsonObject body = ServerTestData::uploadBody(1, 0, 0, now - 1000 - i);
            body[QStringLiteral("screenshot_image")] = QJsonArray{image};
            requests << postRequest("/quorvel/api/timesheet/screenshot", QJsonDocument(body).toJson(QJsonDocument::Compact),
                                    "Authorization: Bearer " + m_key.toLatin1() + "\r\n");
        }
        std::vector<std::unique_ptr<RawHttp>> senders;
        for (int i = 0; i < clients; ++i)
            senders.push_back(std::make_unique<RawHttp>(m_port, QHostAddress(i % 2 ? QStringLiteral("127.0.0.3") : QStringLiteral("127.0.0.4"))));
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < clients; ++i)
            senders[i]->socket().write(requests[i]);
        int ok = 0;
        for (auto &s : senders)
            ok += s->answer(60000).status == 200;
        const qint64 ms = t.elapsed();
        QCOMPARE(ok, clients);
        const double perSecond = clients * 1000.0 / ms;
        qInfo("%d concurrent uploads of %.1f MB: %lld ms, %.1f uploads/s", clients, requests[0].size() / 1e6, ms, perSecond);
        QVERIFY(perSecond >= 20);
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
