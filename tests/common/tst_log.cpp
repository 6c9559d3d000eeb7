#include <QtTest>

#include "common/log.h"
#include "log_capture.h"
#include "stdout_capture.h"

Q_LOGGING_CATEGORY(lcQtLike, "qt.quorveltest")

// The installed handler writes the program's lines, and only those, to standard output, one line
// each and exactly as given.
class TestLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { installLogHandler(); }
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    void writesEachLineAsGiven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Monitor count: 2" << "Monitor count: 2";
        QTest::newRow("line breaks become spaces") << "Response body: {\n\"a\": 1\n}" << "Response body: { \"a\": 1 }";
        QTest::newRow("trailing space kept") << "Username: ali " << "Username: ali ";
        QTest::newRow("quotes not added") << "Keyring read of \"api_key\": No keyring" << "Keyring read of \"api_key\": No keyring";
        QTest::newRow("unicode") << QStringLiteral("Username: Zoë 測試 🙂") << QStringLiteral("Username: Zoë 測試 🙂");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("address with a password") << "Calling API: https://ann:s3cret@host/quorvel/api/projects"
                                                 << "Calling API: https://host/quorvel/api/projects";
    }
    void writesEachLineAsGiven()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        StdoutCapture out;
        logLine(lcApi, text);
        QCOMPARE(QString::fromUtf8(out.text()), written + QLatin1Char('\n'));
    }

    void everyAreaWritesTheSameWay()
    {
        StdoutCapture out;
        for (const QLoggingCategory *c : {&lcApp(), &lcScreens(), &lcApi(), &lcEngine(), &lcQueue(), &lcCapture(),
                                          &lcActivity(), &lcNotify(), &lcPrefs(), &lcPlatform(), &lcServer()}) {
            QVERIFY(isQuorvelCategory(c->categoryName()));
            logLine(*c, QString::fromLatin1(c->categoryName()));
        }
        QCOMPARE(out.lines(), QStringList({"quorvel.app", "quorvel.screens", "quorvel.api", "quorvel.engine",
                                           "quorvel.queue", "quorvel.capture", "quorvel.activity", "quorvel.notify",
                                           "quorvel.prefs", "quorvel.platform", "quorvel.server"}));
    }

    void qtMessagesStayOffStandardOutput()
    {
        StdoutCapture out;
        QTest::ignoreMessage(QtWarningMsg, "from Qt");
        qCWarning(lcQtLike) << "from Qt";
        logLine(lcApp, QStringLiteral("ours"));
        QCOMPARE(out.lines(), QStringList({"ours"}));
    }

    void aDisabledAreaWritesNothing()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.capture.info=false"));
        StdoutCapture out;
        logLine(lcCapture, QStringLiteral("hidden"));
        logLine(lcQueue, QStringLiteral("shown"));
        QCOMPARE(out.lines(), QStringList({"shown"}));
    }

    void capturesNestAndStillWrite()
    {
        StdoutCapture out;
        LogCapture outer;
        logLine(lcApp, QStringLiteral("one"));
        {
            LogCapture inner;
            logLine(lcApi, QStringLiteral("two\nlines"));
            QCOMPARE(inner.lines(), QStringList({"two lines"}));
        }
        QTest::ignoreMessage(QtWarningMsg, "not ours");
        qCWarning(lcQtLike) << "not ours";
        logLine(lcApp, QStringLiteral("three"));
        QCOMPARE(outer.lines(), QStringList({"one", "two lines", "three"}));
        QCOMPARE(out.lines(), QStringList({"one", "two lines", "three"}));
    }

    void linesFromAWorkerThreadAreCaptured()
    {
        LogCapture log;
        QThread *worker = QThread::create([] {
            for (int i = 0; i < 100; ++i)
                logLine(lcCapture, QStringLiteral("worker %1").arg(i));
        });
        worker->start();
        for (int i = 0; i < 100; ++i)
            logLine(lcQueue, QStringLiteral("loop %1").arg(i));
        QVERIFY(worker->wait(5000));
        delete worker;
        QCOMPARE(log.lines().size(), 200);
        QVERIFY(log.contains(QStringLiteral("worker 99")));
        QVERIFY(log.contains(QStringLiteral("loop 99")));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
