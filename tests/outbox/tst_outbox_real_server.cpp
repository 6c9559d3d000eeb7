// A sync into the real quorvel-server killed mid-way and run again: the server ends with every
// kept capture exactly once, and the program sent again at most the one upload that was on the
// wire when it was killed (the server says when an upload came again).
#include "await_task.h"
#include "outbox_test_support.h"
#include "real_server_home.h"

#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/outbox.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

class TestOutboxRealServer : public QObject
{
    Q_OBJECT
    RealServerHome m_home;

    std::unique_ptr<QProcess> startSync()
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_OUTBOX_CHILD"), QStringLiteral("sync"));
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(), {});
        return child;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_home.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_home.stop(); }

    void syncKilledMidwayEndsWithEachCaptureOnce()
    {
        const int count = 40;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QSet<QString> captured;
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            for (int i = 0; i < count; ++i) {
                QJsonObject item = keptItem(now - 3600 + i * 60, 0, m_home.organisation().measureTaskId, now - 3700);
                item.insert(QStringLiteral("screenshot_image"), QJsonArray{noisyPngBase64(160, 120, i)});
                QVERIFY(awaitTask(outbox.keep(item)).value_or(false));
            }
        }
        const QString dir = Outbox::defaultDirectory();
        QCOMPARE(itemFiles(dir).size(), count);

        std::unique_ptr<QProcess> first = startSync();
        QTRY_VERIFY_WITH_TIMEOUT(itemFiles(dir).size() <= count - 12, 60000);
        first->kill();
        QVERIFY(first->waitForFinished(5000));
        QVERIFY(itemFiles(dir).size() > 0);

        std::unique_ptr<QProcess> second = startSync();
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 120000);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(itemFiles(dir).isEmpty());

        QString error;
        int screenshots = 0;
        for (const ServerProcess::Timesheet &t : m_home.server().report(&error)) {
            if (t.taskId != m_home.organisation().measureTaskId)
                continue;
            for (const ServerProcess::Screenshot &s : t.screenshots) {
                ++screenshots;
                captured.insert(s.captured);
            }
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(screenshots, count);
        QCOMPARE(captured.size(), count);
        QVERIFY2(m_home.server().output().count(QStringLiteral("came again")) <= 1, qPrintable(m_home.server().output()));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString role = qEnvironmentVariable("QUORVEL_OUTBOX_CHILD");
    if (!role.isEmpty())
        return runOutboxChild(role);
    TestOutboxRealServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_outbox_real_server.moc"
