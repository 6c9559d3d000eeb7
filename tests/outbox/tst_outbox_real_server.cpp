// A sync into the real quorvel-server killed mid-way and run again: the server ends with every
// kept capture exactly once, and the program sent again at most the one upload that was on the
// wire when it was killed (the server says when an upload came again).
#include "await_task.h"
#include "organisation_seed.h"
#include "outbox_test_support.h"
#include "program_sign_in.h"
#include "server_process.h"

#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/outbox.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

namespace {

QString pngText(int seed)
{
    QImage image(160, 120, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

} // namespace

class TestOutboxRealServer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<ServerProcess> m_server;
    OrganisationSeed m_org;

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
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("share"))));
        PreferencesStore::instance().reload();
        m_server = std::make_unique<ServerProcess>(m_home.filePath(QStringLiteral("server-data")));
        QString error;
        QVERIFY2(m_org.create(*m_server, &error), qPrintable(error));
        QVERIFY2(m_server->start(&error), qPrintable(error));
        QVERIFY2(signInAsProgram(m_server->baseUrl(), m_org, &error), qPrintable(error));
    }
    void cleanupTestCase()
    {
        if (m_server)
            m_server->stop();
    }

    void syncKilledMidwayEndsWithEachCaptureOnce()
    {
        const int count = 40;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QSet<QString> captured;
        {
            Outbox outbox;
            QVERIFY(awaitTask(outbox.open()).value_or(false));
            for (int i = 0; i < count; ++i) {
                QJsonObject item = keptItem(now - 3600 + i * 60, 0, m_org.measureTaskId, now - 3700);
                item.insert(QStringLiteral("screenshot_image"), QJsonArray{pngText(i)});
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
        for (const ServerProcess::Timesheet &t : m_server->report(&error)) {
            if (t.taskId != m_org.measureTaskId)
                continue;
            for (const ServerProcess::Screenshot &s : t.screenshots) {
                ++screenshots;
                captured.insert(s.captured);
            }
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(screenshots, count);
        QCOMPARE(captured.size(), count);
        QVERIFY2(m_server->output().count(QStringLiteral("came again")) <= 1, qPrintable(m_server->output()));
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
