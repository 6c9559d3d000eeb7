#include <QtTest>

#include "common/redaction.h"

#include <QJsonDocument>
#include <QJsonObject>

// The one rule that keeps the access token out of log lines.
class TestRedaction : public QObject
{
    Q_OBJECT
private slots:
    void tokenHiddenAtAnyDepth_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("top level") << QByteArray(R"({"access_token":"s3cr3t","uid":5})")
                                   << QByteArray(R"({"access_token":"...","uid":5})");
        QTest::newRow("inside data") << QByteArray(R"({"data":{"access_token":"s3cr3t","name":"A"},"success":true})")
                                     << QByteArray(R"({"data":{"access_token":"...","name":"A"},"success":true})");
        QTest::newRow("in a list") << QByteArray(R"({"list":[{"access_token":"s3cr3t"},{"other":1}]})")
                                   << QByteArray(R"({"list":[{"access_token":"..."},{"other":1}]})");
        QTest::newRow("not text") << QByteArray(R"({"access_token":{"value":"s3cr3t"}})")
                                  << QByteArray(R"({"access_token":"..."})");
        QTest::newRow("none") << QByteArray(R"({"message":"s3cr3t is not a token member"})")
                              << QByteArray(R"({"message":"s3cr3t is not a token member"})");
    }
    void tokenHiddenAtAnyDepth()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        const QJsonValue redacted = redactedForLog(QJsonDocument::fromJson(json).object());
        QCOMPARE(QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact), expected);
    }

    // The answer's text is logged as the server sent it (member order, spacing) where the
    // token's text can simply be replaced; otherwise in a form that holds no part of it.
    void answerTextKeptAsSentWithoutToken_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("as sent") << QByteArray(R"({ "uid" : 5, "access_token" : "s3cr3t" })")
                                 << R"({ "uid" : 5, "access_token" : "..." })";
        QTest::newRow("escaped token") << QByteArray(R"({"uid":5,"access_token":"\u0073\u0033cr3t"})")
                                       << R"({"access_token":"...","uid":5})";
        QTest::newRow("nested too") << QByteArray(R"({"access_token":"s3cr3t","inner":{"access_token":"0ther"}})")
                                    << R"({"access_token":"...","inner":{"access_token":"..."}})";
        QTest::newRow("no token") << QByteArray(R"({ "status" : 0 })") << R"({ "status" : 0 })";
        QTest::newRow("not an object") << QByteArray(R"({"access_token": "s3cr3t", oops)")
                                       << R"({"access_token": "...", oops)";
    }
    void answerTextKeptAsSentWithoutToken()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const QString logged = redactedTextForLog(body);
        QCOMPARE(logged, expected);
        QVERIFY(!logged.contains(QStringLiteral("cr3t")));
        QVERIFY(!logged.contains(QStringLiteral("0ther")));
    }

    // No URL a line carries keeps its user information, whatever else the line holds.
    void urlUserInfoRemoved_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("user and password") << "Calling API: https://ann:pw@tracker.example/quorvel/api/projects"
                                           << "Calling API: https://tracker.example/quorvel/api/projects";
        QTest::newRow("user only, port") << "Getting projects - baseUrl: http://ann@10.0.0.5:8069, apiKey: ..."
                                         << "Getting projects - baseUrl: http://10.0.0.5:8069, apiKey: ...";
        QTest::newRow("@ in the password") << "x https://a:p@ss@host/y z" << "x https://host/y z";
        QTest::newRow("two URLs") << "from https://a:b@one to http://c:d@two?q=1"
                                  << "from https://one to http://two?q=1";
        QTest::newRow("@ in the path stays") << "https://host/users/@me" << "https://host/users/@me";
        QTest::newRow("an e-mail address stays") << "signed in as ann@example.org" << "signed in as ann@example.org";
    }
    void urlUserInfoRemoved()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(withoutUrlUserInfo(line), expected);
    }
};

QTEST_MAIN(TestRedaction)
#include "tst_redaction.moc"
