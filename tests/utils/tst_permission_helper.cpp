#include <QtTest>

#include "fake_program.h"
#include "http_test_server.h" // awaitTask
#include "utils/permission_helper.h"

// "pkexec usermod" as an argument vector: the user name is one argument whatever it holds.
class TestPermissionHelper : public QObject
{
    Q_OBJECT

    static PermissionHelper::Outcome run()
    {
        const auto outcome = awaitTask(PermissionHelper::enableEnhancedTracking(), 5000);
        if (!outcome)
            qFatal("pkexec did not end");
        return *outcome;
    }

private slots:
    void runsUsermodWithoutAShell_data()
    {
        QTest::addColumn<QByteArray>("user"); // "<unset>": no USER variable
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expectedUser");
        QTest::addColumn<bool>("success");
        QTest::newRow("accepted") << QByteArray("marit") << 0 << "marit" << true;
        QTest::newRow("shell text stays one argument") << QByteArray("x; touch /tmp/pwned $(id)") << 0
                                                      << "x; touch /tmp/pwned $(id)" << true;
        QTest::newRow("refused") << QByteArray("marit") << 126 << "marit" << false;
        QTest::newRow("usermod failed") << QByteArray("marit") << 6 << "marit" << false;
        QTest::newRow("no USER") << QByteArray("<unset>") << 6 << "" << false;
    }
    void runsUsermodWithoutAShell()
    {
        QFETCH(QByteArray, user);
        QFETCH(int, exitCode);
        QFETCH(QString, expectedUser);
        QFETCH(bool, success);
        const QByteArray savedUser = qgetenv("USER");
        if (user == "<unset>")
            qunsetenv("USER");
        else
            qputenv("USER", user);
        FakeProgram pkexec(QStringLiteral("pkexec"), exitCode);
        const PermissionHelper::Outcome outcome = run();
        qputenv("USER", savedUser);

        QCOMPARE(outcome.success, success);
        QCOMPARE(outcome.error, success ? QString() : QStringLiteral("Permission denied"));
        const QList<QStringList> calls = pkexec.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst(), (QStringList{"usermod", "-a", "-G", "input", expectedUser}));
    }

    void missingPkexecIsAFailureWithItsReason()
    {
        const QByteArray savedPath = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toUtf8());
        const PermissionHelper::Outcome outcome = run();
        qputenv("PATH", savedPath);
        QVERIFY(!outcome.success);
        QVERIFY(!outcome.error.isEmpty());
        QVERIFY(outcome.error != QStringLiteral("Permission denied"));
    }
};

QTEST_GUILESS_MAIN(TestPermissionHelper)
#include "tst_permission_helper.moc"
