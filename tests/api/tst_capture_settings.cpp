#include "services/capture_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// The server's settings parsed once: what each member holds, and which members are mistyped.
class TestCaptureSettings : public QObject
{
    Q_OBJECT

    static CaptureSettings parse(const QByteArray &json)
    {
        QString error;
        const std::optional<CaptureSettings> settings = CaptureSettings::fromJson(QJsonDocument::fromJson(json).object(), &error);
        if (!settings)
            qFatal("not parsed: %s", qPrintable(error));
        return *settings;
    }

    // A member's state as one text: "-" not sent, "null", "wrong" (sent with the wrong type), else
    // the value.
    template <typename T>
    static QString state(const SettingsMember<T> &member)
    {
        if (!member.wasSent())
            return QStringLiteral("-");
        if (member.sent.isNull())
            return QStringLiteral("null");
        if (!member.value)
            return QStringLiteral("wrong");
        return QVariant(*member.value).toString();
    }

private slots:
    void members_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("captureMode");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("random");
        QTest::addColumn<QString>("idle");
        QTest::addColumn<bool>("isRandom");
        QTest::addColumn<QString>("idleWhole"); // "-" when not whole minutes
        QTest::addColumn<QString>("problem");   // "" when none

        QTest::newRow("status only") << QByteArray(R"({"status": 1})")
                                     << "-" << "-" << "-" << "-" << false << "-" << "";
        QTest::newRow("all members") << QByteArray(R"({"capture_mode": "individual", "screenshot_time_interval": 2.5,
                                                      "is_random_screenshot": true, "idle_threshold": 0})")
                                     << "individual" << "2.5" << "true" << "0" << true << "0" << "";
        QTest::newRow("integer interval, negative idle")
            << QByteArray(R"({"screenshot_time_interval": 2, "idle_threshold": -3})")
            << "-" << "2" << "-" << "-3" << false << "-3" << "";
        // Null members count as not set for the screen's defaults, but they are not numbers.
        QTest::newRow("nulls") << QByteArray(R"({"capture_mode": null, "screenshot_time_interval": null,
                                                "is_random_screenshot": null, "idle_threshold": null})")
                               << "null" << "null" << "null" << "null" << false << "-" << "";
        QTest::newRow("text true is not random") << QByteArray(R"({"is_random_screenshot": "true"})")
                                                 << "-" << "-" << "wrong" << "-" << false << "-"
                                                 << "is_random_screenshot is not a bool: true";
        QTest::newRow("numeric mode") << QByteArray(R"({"capture_mode": 3, "screenshot_time_interval": "5"})")
                                      << "wrong" << "wrong" << "-" << "-" << false << "-"
                                      << "capture_mode is not text: 3";
        QTest::newRow("text interval") << QByteArray(R"({"screenshot_time_interval": "5", "idle_threshold": "x"})")
                                       << "-" << "wrong" << "-" << "wrong" << false << "-"
                                       << "screenshot_time_interval is not a number: 5";
        // The engine takes a real idle threshold; the screen keeps whole minutes only.
        QTest::newRow("real idle") << QByteArray(R"({"idle_threshold": 2.5})")
                                   << "-" << "-" << "-" << "2.5" << false << "-"
                                   << "idle_threshold is not an integer: 2.5";
        QTest::newRow("idle as a list") << QByteArray(R"({"idle_threshold": [5]})")
                                        << "-" << "-" << "-" << "wrong" << false << "-"
                                        << "idle_threshold is not an integer: [5]";
        QTest::newRow("huge idle") << QByteArray(R"({"idle_threshold": 1e300})")
                                   << "-" << "-" << "-" << "1e+300" << false << "-"
                                   << "idle_threshold is not an integer: 1e+300";
    }

    void members()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, captureMode);
        QFETCH(QString, interval);
        QFETCH(QString, random);
        QFETCH(QString, idle);
        QFETCH(bool, isRandom);
        QFETCH(QString, idleWhole);
        QFETCH(QString, problem);

        const CaptureSettings settings = parse(json);
        QCOMPARE(state(settings.captureMode), captureMode);
        QCOMPARE(state(settings.intervalMinutes), interval);
        QCOMPARE(state(settings.randomTiming), random);
        QCOMPARE(state(settings.idleThresholdMinutes), idle);
        QCOMPARE(settings.isRandomTiming(), isRandom);
        const std::optional<qint64> whole = settings.idleThresholdWholeMinutes();
        QCOMPARE(whole ? QString::number(*whole) : QStringLiteral("-"), idleWhole);
        QCOMPARE(settings.typeProblem().value_or(QString()), problem);
        QCOMPARE(settings.source, QJsonDocument::fromJson(json).object());
    }

    void notAnObject_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("error");
        QTest::newRow("list") << QJsonValue(QJsonArray{1, 2}) << "settings are not an object: [1, 2]";
        QTest::newRow("text") << QJsonValue(QStringLiteral("on")) << "settings are not an object: on";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "settings are not an object: null";
    }

    void notAnObject()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QString, error);
        QString reason;
        QVERIFY(!CaptureSettings::fromJson(data, &reason));
        QCOMPARE(reason, error);
    }
};

QTEST_GUILESS_MAIN(TestCaptureSettings)
#include "tst_capture_settings.moc"
