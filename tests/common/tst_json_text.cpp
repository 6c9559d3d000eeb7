#include <QtTest>

#include "common/json_text.h"

class TestJsonText : public QObject
{
    Q_OBJECT
private slots:
    void orderedObjectKeepsInsertionOrder()
    {
        OrderedJsonObject o;
        o.insert(QStringLiteral("zeta"), 1)
            .insert(QStringLiteral("alpha"), QStringLiteral("a\"b\n"))
            .insert(QStringLiteral("mid"), QJsonValue(QJsonValue::Null))
            .insert(QStringLiteral("list"), QJsonArray{1, 2})
            .insert(QStringLiteral("id"), QJsonValue(qint64(9007199254740991LL)));
        QCOMPARE(o.toJson(), QByteArray("{\"zeta\":1,\"alpha\":\"a\\\"b\\n\",\"mid\":null,\"list\":[1,2],\"id\":9007199254740991}"));
        o.insert(QStringLiteral("zeta"), 2); // replacing keeps the place
        QVERIFY(o.toJson().startsWith("{\"zeta\":2,\"alpha\""));
        QCOMPARE(OrderedJsonObject().toJson(), QByteArray("{}"));
    }

    void logValueText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invalid") << QVariant() << "null";
        QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << "null";
        QTest::newRow("true") << QVariant(true) << "true";
        QTest::newRow("false") << QVariant(false) << "false";
        QTest::newRow("integer") << QVariant(42) << "42";
        QTest::newRow("whole real") << QVariant(5.0) << "5.0";
        QTest::newRow("real") << QVariant(0.25) << "0.25";
        QTest::newRow("negative real") << QVariant(-1.5) << "-1.5";
        QTest::newRow("text") << QVariant(QStringLiteral("hello")) << "hello";
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("a"), QVariant()}) << "[1, a, null]";
        QTest::newRow("map") << QVariant(QVariantMap{{"a", 1}, {"b", QVariantMap{{"c", 2.0}}}}) << "{a: 1, b: {c: 2.0}}";
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89))) << "2026-03-04 05:06:07.089000";
        QTest::newRow("json object") << QVariant(QJsonObject{{"n", 1}, {"r", 1.5}, {"x", QJsonValue::Null}})
                                     << "{n: 1, r: 1.5, x: null}";
    }

    void logValueText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(formatLogValue(value), expected);
    }

    void parsedJsonIntegersStayIntegers()
    {
        QString error;
        const auto obj = parseJsonObject("{\"i\": 7, \"r\": 7.0, \"h\": 2.5}", &error);
        QVERIFY(obj);
        QCOMPARE(formatLogValue(obj->value("i")), QStringLiteral("7"));
        // Qt's JSON keeps whole reals as integers, so 7.0 from the wire logs as 7.
        QCOMPARE(formatLogValue(obj->value("r")), QStringLiteral("7"));
        QCOMPARE(formatLogValue(obj->value("h")), QStringLiteral("2.5"));
    }

    void parseJsonObjectRejectsWhatIsNotAnObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[{}]");
        QTest::newRow("number") << QByteArray("1");
        QTest::newRow("html") << QByteArray("<html>502</html>");
        QTest::newRow("truncated") << QByteArray("{\"a\": ");
    }

    void parseJsonObjectRejectsWhatIsNotAnObject()
    {
        QFETCH(QByteArray, text);
        QString error;
        QVERIFY(!parseJsonObject(text, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestJsonText)
#include "tst_json_text.moc"
