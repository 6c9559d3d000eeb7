#include <QtTest>

#include "api_client.h"
#include "database.h"
#include "organisation.h"
#include "password_hasher.h"
#include "server_test_data.h"

#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>

// Run on demand (label bench): how long the server takes to sign a user in and to take uploads
// of growing size over loopback, including base64 decoding, PNG checks, files and SQLite.
class BenchServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    std::unique_ptr<ApiClient> m_client;
    QString m_key;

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

    void upload_data()
    {
        QTest::addColumn<int>("pngBytes");
        for (int mib : {1, 4, 8, 16, 32})
            QTest::addRow("%d MiB PNG", mib) << mib * 1024 * 1024;
    }
    void upload()
    {
        QFETCH(int, pngBytes);
        QJsonObject body = ServerTestData::uploadBody(1, 0, 0, QDateTime::currentSecsSinceEpoch());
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
