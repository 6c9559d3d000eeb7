#include "api_test_env.h"

#include "common/log.h"

// Cost of one screenshot upload from the call to the decoded answer, body building, size
// report and loopback transfer included (run on demand: ctest -L bench).
class BenchApiUpload : public QObject
{
    Q_OBJECT
    ApiTestEnv env;

private slots:
    void initTestCase()
    {
        env.setUp();
        env.signIn("bench-key");
        env.server->setReply(env.url("/timesheet/screenshot"), HttpTestServer::json("{\"status\":1,\"timesheet_id\":9}"));
    }
    void cleanupTestCase() { env.tearDown(); }

    void upload_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("megabytesEach");
        QTest::newRow("1 x 1 MB") << 1 << 1;
        QTest::newRow("1 x 5 MB") << 1 << 5;
        QTest::newRow("3 x 5 MB") << 3 << 5;
    }

    void upload()
    {
        QFETCH(int, images);
        QFETCH(int, megabytesEach);
        ScreenshotUpload u;
        u.taskId = 1;
        for (int i = 0; i < images; ++i)
            u.screenshotImages << QByteArray(megabytesEach * 1048576, char('A' + i));
        u.captureMode = QStringLiteral("individual");
        QBENCHMARK {
            env.server->clearRequests();
            const QVariantMap r = ApiTestEnv::result(ApiService::uploadScreenshot(u), 60000);
            QCOMPARE(r.value("success"), QVariant(true));
        }
    }
};

QTEST_GUILESS_MAIN(BenchApiUpload)
#include "bench_api_upload.moc"
