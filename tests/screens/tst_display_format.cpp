/*
 * Data-driven QtTest cases fix the exact strings DisplayFormat gives for hour figures, second
 * counts, refresh intervals, project and task names, and JSON values of any type. Each check pairs
 * a _data slot, which declares typed columns and adds named rows, with a slot of the same name
 * that QFETCHes one row and compares the formatter's result, so QtTest runs it once per row and
 * names the row on failure. The locale test changes the process-wide default QLocale around its
 * calls and puts it back before comparing.
 */
#include <QtTest>

#include "screens/display_format.h"

#include <QJsonDocument>

// The texts the screens build from figures and names.
class TestDisplayFormat : public QObject
{
    Q_OBJECT

private slots:
    // A zero part is dropped ("2h", "30m") and 1.25 h gives "1h 15m"; 1.999 h is 119.94 minutes
    // and comes out "2h", while 0.999 h, 59.94 minutes, is expected as "60m" rather than "1h". The
    // 1234.5 row shows hours are neither grouped nor capped.
    void summaryHours_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0h";
        QTest::newRow("half") << 0.5 << "30m";
        QTest::newRow("one") << 1.0 << "1h";
        QTest::newRow("quarter past") << 1.25 << "1h 15m";
        QTest::newRow("two") << 2.0 << "2h";
        QTest::newRow("just under two carries") << 1.999 << "2h";
        QTest::newRow("just under one") << 0.999 << "60m";
        QTest::newRow("large") << 1234.5 << "1234h 30m";
    }
    void summaryHours()
    {
        QFETCH(double, hours);
        QFETCH(QString, expected);
        QCOMPARE(DisplayFormat::summaryHours(hours), expected);
    }

    // Under an hour the figure is whole minutes (0.001 h is 0.06 minutes, "0m"); from one hour it
    // is hours to one decimal even when whole ("2.0h"), 1.25 rounding up to "1.3h" and 12.34 down
    // to "12.3h".
    void shortHours_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0m";
        QTest::newRow("half") << 0.5 << "30m";
        QTest::newRow("just under one") << 0.999 << "60m";
        QTest::newRow("one") << 1.0 << "1.0h";
        QTest::newRow("two") << 2.0 << "2.0h";
        QTest::newRow("tie rounds up") << 1.25 << "1.3h";
        QTest::newRow("two decimals") << 12.34 << "12.3h";
        QTest::newRow("tiny") << 0.001 << "0m";
    }
    void shortHours()
    {
        QFETCH(double, hours);
        QFETCH(QString, expected);
        QCOMPARE(DisplayFormat::shortHours(hours), expected);
    }

    // Seconds become zero-padded hours, minutes and seconds with no wrap at a day: 309 is 5 min 9
    // s, "00:05:09", and 443045 is 123 h 4 min 5 s, "123:04:05".
    void clockAndHoursMinutes_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("clock");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("five minutes nine") << qint64(309) << "00:05:09";
        QTest::newRow("ninety minutes") << qint64(5400) << "01:30:00";
        QTest::newRow("past a day") << qint64(123 * 3600 + 4 * 60 + 5) << "123:04:05";
    }
    void clockAndHoursMinutes()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, clock);
        QCOMPARE(DisplayFormat::clock(seconds), clock);
    }

    // Hours are rounded to whole minutes before splitting, so 0.999 h (59.94 minutes) carries into
    // "01:00", and 101.25 gives "101:15" with three hour digits.
    void hoursMinutes_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("one and a half") << 1.5 << "01:30";
        QTest::newRow("rounds to the hour") << 0.999 << "01:00";
        QTest::newRow("ninety minutes") << 90 / 60.0 << "01:30";
        QTest::newRow("long") << 101.25 << "101:15";
    }
    void hoursMinutes()
    {
        QFETCH(double, hours);
        QFETCH(QString, expected);
        QCOMPARE(DisplayFormat::hoursMinutes(hours), expected);
    }

    // An invalid QVariant reads as "5 minutes". Under a minute the text is in seconds (0.5 gives
    // "30 seconds"), 1 is singular whether int or double, and a whole double drops its decimals
    // ("10 minutes") while 2.5 keeps them.
    void interval_data()
    {
        QTest::addColumn<QVariant>("minutes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << "5 minutes";
        QTest::newRow("half") << QVariant(0.5) << "30 seconds";
        QTest::newRow("one") << QVariant(1) << "1 minute";
        QTest::newRow("one as real") << QVariant(1.0) << "1 minute";
        QTest::newRow("two and a half") << QVariant(2.5) << "2.5 minutes";
        QTest::newRow("fifteen") << QVariant(15) << "15 minutes";
        QTest::newRow("ten as real") << QVariant(10.0) << "10 minutes";
    }
    void interval()
    {
        QFETCH(QVariant, minutes);
        QFETCH(QString, expected);
        QCOMPARE(DisplayFormat::interval(minutes), expected);
    }

    // Figures follow the program's locale: its decimal mark and digits, never a thousands separator.
    void figuresFollowTheLocale_data()
    {
        // Each row names a locale and the texts expected from the three fixed calls below; en_US
        // and de_DE differ only in the decimal mark, and no row groups the 1234. The ar_EG row
        // expects that locale's own digits and decimal mark with the units left as they are.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("tile");     // shortHours(1.25)
        QTest::addColumn<QString>("summary");  // summaryHours(1234.5)
        QTest::addColumn<QString>("interval"); // interval(2.5)
        QTest::newRow("English (United States)") << "en_US" << "1.3h" << "1234h 30m" << "2.5 minutes";
        QTest::newRow("German") << "de_DE" << "1,3h" << "1234h 30m" << "2,5 minutes";
        QTest::newRow("Arabic (Egypt)") << "ar_EG" << QString::fromUtf8("\u0661\u066b\u0663h")
                                        << QString::fromUtf8("\u0661\u0662\u0663\u0664h \u0663\u0660m")
                                        << QString::fromUtf8("\u0662\u066b\u0665 minutes");
    }
    void figuresFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, tile);
        QFETCH(QString, summary);
        QFETCH(QString, interval);
        // before keeps the current default; it is put back before any QCOMPARE because a failing
        // QCOMPARE returns from the slot, which would leave later rows and tests under the changed
        // locale.
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const QString tileText = DisplayFormat::shortHours(1.25);
        const QString summaryText = DisplayFormat::summaryHours(1234.5);
        const QString intervalText = DisplayFormat::interval(2.5);
        QLocale::setDefault(before);
        QCOMPARE(tileText, tile);
        QCOMPARE(summaryText, summary);
        QCOMPARE(intervalText, interval);
    }

    // From the rows: "Design" gives "DE", "web site redesign" gives "WS", and leading or doubled
    // spaces still give "WS". Words without letters are passed over when another has one ("Project
    // 001" to "P", "2024 budget" to "B"), a sign before a letter is skipped ("(web) site" to
    // "WS"), "2024 07" gives "20", and an empty or all-space name gives "P".
    void projectInitials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one word") << "Design" << "DE";
        QTest::newRow("one letter") << "x" << "X";
        QTest::newRow("three words") << "web site redesign" << "WS";
        QTest::newRow("empty") << "" << "P";
        QTest::newRow("unnamed") << "Unnamed Project" << "UP";
        QTest::newRow("leading space") << " web site" << "WS";
        QTest::newRow("double space") << "web  site" << "WS";
        QTest::newRow("trailing space") << "web " << "WE";
        QTest::newRow("only spaces") << "   " << "P";
        QTest::newRow("emoji words: letters only") << QString::fromUtf8("\xF0\x9F\x9A\x80 launch") << "L";
        QTest::newRow("number as second word") << "Project 001" << "P";
        QTest::newRow("number as first word") << "2024 budget" << "B";
        QTest::newRow("letter after a sign") << "(web) site" << "WS";
        QTest::newRow("no letters at all") << "2024 07" << "20";
        QTest::newRow("emoji word") << QString::fromUtf8("\xF0\x9F\x9A\x80\xF0\x9F\x8E\x89x")
                                    << QString::fromUtf8("\xF0\x9F\x9A\x80\xF0\x9F\x8E\x89");
        QTest::newRow("right to left") << QString::fromUtf8("\xD7\xA4\xD7\xA8\xD7\x95\xD7\x99\xD7\xA7\xD7\x98 \xD7\x97\xD7\x93\xD7\xA9")
                                       << QString::fromUtf8("\xD7\xA4\xD7\x97");
    }
    void projectInitials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DisplayFormat::projectInitials(name), expected);
    }

    // The first letter is upper-cased with digits skipped ("12 fixes" to "F"); with no letter the
    // first character is kept ("42" to "4"), an empty name gives "T", and in the combining-accent
    // row the mark stays with its letter.
    void taskInitial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("word") << "review" << "R";
        QTest::newRow("empty") << "" << "T";
        QTest::newRow("number first") << "12 fixes" << "F";
        QTest::newRow("no letter") << "42" << "4";
        QTest::newRow("combining accent") << QString::fromUtf8("e\xCC\x81t\xC3\xA9") << QString::fromUtf8("E\xCC\x81");
    }
    void taskInitial()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DisplayFormat::taskInitial(name), expected);
    }

    // Server members of the wrong type read as empty text, 0 or no id: never a crash.
    void serverValues_data()
    {
        // Each value sits in a one-element JSON array so toList().constFirst() yields it as a
        // QVariant of its JSON type. The rows fix the readers: text gives numbers as digits and
        // true as "true" but null, lists and maps as empty; number reads numeric text ("7" to 7)
        // and other non-numbers as 0; id has a value only for whole numbers and numeric text, so
        // 1.5 has none.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<qint64>("id"); // -1: no id
        QTest::newRow("text") << QByteArray(R"(["Alpha"])") << "Alpha" << 0.0 << qint64(-1);
        QTest::newRow("whole number") << QByteArray("[12]") << "12" << 12.0 << qint64(12);
        QTest::newRow("real number") << QByteArray("[1.5]") << "1.5" << 1.5 << qint64(-1);
        QTest::newRow("numeric text") << QByteArray(R"(["7"])") << "7" << 7.0 << qint64(7);
        QTest::newRow("null") << QByteArray("[null]") << "" << 0.0 << qint64(-1);
        QTest::newRow("list") << QByteArray("[[1,2]]") << "" << 0.0 << qint64(-1);
        QTest::newRow("map") << QByteArray(R"([{"a":1}])") << "" << 0.0 << qint64(-1);
        QTest::newRow("bool") << QByteArray("[true]") << "true" << 0.0 << qint64(-1);
    }
    void serverValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(qint64, id);
        const QVariant value = QJsonDocument::fromJson(json).toVariant().toList().constFirst();
        QCOMPARE(DisplayFormat::text(value), text);
        QCOMPARE(DisplayFormat::number(value), number);
        // value_or(-1) lets an empty optional compare equal to the -1 in the id column.
        QCOMPARE(DisplayFormat::id(value).value_or(-1), id);
    }
};

QTEST_GUILESS_MAIN(TestDisplayFormat)
#include "tst_display_format.moc"
