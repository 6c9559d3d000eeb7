#include <QtTest>

#include "api_keys.h"
#include "client_address.h"
#include "capture_settings.h"
#include "sign_in_throttle.h"
#include "database.h"
#include "database_location.h"
#include "natural_order.h"
#include "organisation.h"
#include "password_hasher.h"
#include "constant_time.h"
#include "png_image.h"
#include "base64_text.h"
#include "upload_body.h"
#include "schema.h"
#include "server_test_data.h"
#include "time_ledger.h"

#include <QSqlQuery>

// The server's pure pieces: key derivation, hashes, PNG checks, the tracked-time rule,
// calendar periods, settings and schema versions.
class TestServerUnits : public QObject
{
    Q_OBJECT
private slots:
    void namesInNaturalOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("numbers as numbers") << "Task 2" << "Task 12";
        QTest::newRow("longer number, smaller first digit") << "Task 12" << "Task 102";
        QTest::newRow("leading zeros read as the number") << "Project 009" << "Project 10";
        QTest::newRow("case ignored before the number") << "task 3" << "Task 20";
        QTest::newRow("number beyond 64 bits") << "Lot 99999999999999999999" << "Lot 100000000000000000000";
        QTest::newRow("second number decides") << "v1.9" << "v1.10";
        QTest::newRow("prefix first") << "Task" << "Task 1";
        QTest::newRow("digit before letter") << "Task 1" << "Task A";
        QTest::newRow("same number, fewer zeros first") << "Task 7" << "Task 07";
        QTest::newRow("same reading, capital first") << "Task 7" << "task 7";
    }
    void namesInNaturalOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(NaturalOrder::compare(first, second) < 0);
        QVERIFY(NaturalOrder::compare(second, first) > 0);
        QCOMPARE(NaturalOrder::compare(first, first), 0);
    }

    void storedHashesStillVerify_data()
    {
        // Hashes in the stored form: the RFC 7914 PBKDF2-HMAC-SHA256 vectors, and hashes written
        // by the server's own derivation before Qt's took its place.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("stored");
        const auto stored = [](int iterations, const QByteArray &salt, const QByteArray &hex) {
            return QStringLiteral("pbkdf2_sha256$%1$%2$%3")
                .arg(iterations)
                .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(QByteArray::fromHex(hex).toBase64()));
        };
        QTest::newRow("RFC 7914 passwd/salt, 1 iteration")
            << QStringLiteral("passwd")
            << stored(1, "salt",
                      "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                      "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        QTest::newRow("RFC 7914 Password/NaCl, 80000 iterations")
            << QStringLiteral("Password")
            << stored(80000, "NaCl",
                      "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                      "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
        QTest::newRow("password/salt, 4096 iterations")
            << QStringLiteral("password")
            << stored(4096, "salt", "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        QTest::newRow("earlier server, 1000 iterations")
            << QStringLiteral("alice-pass-1")
            << QStringLiteral("pbkdf2_sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$5cS61jZ2aLFg41aR8/3vC7tz/SqyJolH+rLIYLMfxnM=");
        QTest::newRow("earlier server, salt with zero and 0xff bytes")
            << QStringLiteral("correct horse battery staple")
            << QStringLiteral("pbkdf2_sha256$120000$AQJzYWx0c2FsdHNhbHT/AA==$R4+1sd9M5L8NsHHM5mJZlriyGtGF58ewaBPsviH17FA=");
        QTest::newRow("earlier server, non-ASCII password")
            << QStringLiteral("p\u00e4ss w\u00f6rd \u2713")
            << QStringLiteral("pbkdf2_sha256$2$ZGVtby1zYWx0LTE2Ynl0ZQ==$Y1kKcvPuGJI8TW79h15PWCzMhLAnlfNmuG2zbYVEOFY=");
    }
    void storedHashesStillVerify()
    {
        QFETCH(QString, password);
        QFETCH(QString, stored);
        QVERIFY(PasswordHasher::verify(password, stored));
        QVERIFY(!PasswordHasher::verify(password + QLatin1Char('x'), stored));
        QVERIFY(!PasswordHasher::verify(password.chopped(1), stored));
    }

    void constantTimeEquals_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << QByteArray("abcdef") << QByteArray("abcdef") << true;
        QTest::newRow("last byte differs") << QByteArray("abcdef") << QByteArray("abcdeg") << false;
        QTest::newRow("first byte differs") << QByteArray("xbcdef") << QByteArray("abcdef") << false;
        QTest::newRow("prefix") << QByteArray("abc") << QByteArray("abcdef") << false;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    }
    void constantTimeEquals()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(::constantTimeEquals(a, b), equal);
    }

    void passwordHashes()
    {
        const QString stored = PasswordHasher::hash(QStringLiteral("correct horse"), 1000);
        QVERIFY(stored.startsWith(QStringLiteral("pbkdf2_sha256$1000$")));
        QVERIFY(!stored.contains(QStringLiteral("correct horse")));
        QVERIFY(PasswordHasher::verify(QStringLiteral("correct horse"), stored));
        QVERIFY(!PasswordHasher::verify(QStringLiteral("correct horsE"), stored));
        QVERIFY(!PasswordHasher::verify(QString(), stored));
        // A fresh salt each time: the same password never gives the same stored text.
        QVERIFY(PasswordHasher::hash(QStringLiteral("correct horse"), 1000) != stored);

        QStringList parts = stored.split(QLatin1Char('$'));
        parts[1] = QStringLiteral("999"); // a different cost derives a different key
        QVERIFY(!PasswordHasher::verify(QStringLiteral("correct horse"), parts.join(QLatin1Char('$'))));
        for (const QString &bad : {QString(), QStringLiteral("plain"), QStringLiteral("pbkdf2_sha256$x$a$b"),
                                   QStringLiteral("md5$1000$AAAA$AAAA"), QStringLiteral("pbkdf2_sha256$1000$@@$AAAA")})
            QVERIFY2(!PasswordHasher::verify(QStringLiteral("plain"), bad), qPrintable(bad));
    }

    void generatedPasswords()
    {
        const QString a = PasswordHasher::generatePassword();
        QCOMPARE(a.size(), 16);
        QVERIFY(a != PasswordHasher::generatePassword());
        static const QRegularExpression typeable(QStringLiteral("^[a-zA-Z2-9]+$"));
        QVERIFY(typeable.match(a).hasMatch());
    }

    void apiKeysStoreOnlyTheirHash()
    {
        QTemporaryDir dir;
        Database db;
        QString error;
        QVERIFY2(db.open(dir.path(), &error), qPrintable(error));
        const qint64 user = Organisation(db).addUser(QStringLiteral("kim"), {}, QStringLiteral("pw"), &error);
        QVERIFY2(user, qPrintable(error));
        ApiKeys keys(db);
        const QString key = keys.issue(user, &error);
        QCOMPARE(QByteArray::fromBase64(key.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        QVERIFY(keys.issue(user, &error) != key);

        QSqlQuery q(db.connection());
        QVERIFY(q.exec(QStringLiteral("SELECT key_hash, lookup FROM api_keys")));
        while (q.next()) {
            QVERIFY(!q.value(0).toString().contains(key));
            QVERIFY(!q.value(1).toString().contains(key));
        }
        QCOMPARE(keys.userFor(key), std::optional<qint64>(user));
        QCOMPARE(keys.userFor(key + QLatin1Char('x')), std::nullopt);
        QCOMPARE(keys.userFor(QString()), std::nullopt);
        QVERIFY(keys.revoke(key, &error));
        QCOMPARE(keys.userFor(key), std::nullopt);
        QVERIFY(!keys.revoke(key, &error));
    }

    void pngImages_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        const QByteArray png = ServerTestData::png(5, 7);
        const QByteArray text = png.toBase64();
        QTest::newRow("real PNG") << text << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not base64") << QByteArray("@@not base64@@") << false;
        QTest::newRow("base64 of text") << QByteArray("hello, world").toBase64() << false;
        QTest::newRow("url-safe alphabet") << png.toBase64(QByteArray::Base64UrlEncoding) << false;
        QTest::newRow("padding left out") << png.toBase64(QByteArray::OmitTrailingEquals) << (text.endsWith('=') ? false : true);
        QTest::newRow("padding inside") << text.left(8) + "==" + text.mid(10) << false;
        QTest::newRow("line break inside") << text.left(76) + "\n" + text.mid(76) << false;
        QTest::newRow("truncated file") << png.left(png.size() - 1).toBase64() << false;
        QByteArray badCrc = png;
        badCrc[29] = char(badCrc[29] ^ 0x01);
        QTest::newRow("IHDR CRC wrong") << badCrc.toBase64() << false;
        QByteArray jpegish = png;
        jpegish[1] = 'J';
        QTest::newRow("signature wrong") << jpegish.toBase64() << false;
        QTest::newRow("non-ASCII text") << QStringLiteral("iVBORw0KGgo\u00e9").toUtf8() << false;
    }
    void pngImages()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const auto image = PngImage::fromBase64(text);
        QCOMPARE(image.has_value(), accepted);
        if (accepted) {
            QCOMPARE(image->width, 5u);
            QCOMPARE(image->height, 7u);
            QCOMPARE(image->bytes, ServerTestData::png(5, 7));
        }
    }

    void base64DecodesAsQtDoes()
    {
        // Every length and both paddings, and every byte value at every position of a group.
        for (int length = 1; length < 70; ++length) {
            QByteArray bytes(length, Qt::Uninitialized);
            for (int i = 0; i < length; ++i)
                bytes[i] = char((i * 37 + length * 11) & 0xff);
            QCOMPARE(Base64Text::decode(bytes.toBase64()), std::optional<QByteArray>(bytes));
        }
        QByteArray all(256 * 3, Qt::Uninitialized);
        for (int i = 0; i < all.size(); ++i)
            all[i] = char(i / 3);
        QCOMPARE(Base64Text::decode(all.toBase64()), std::optional<QByteArray>(all));
        for (const char *bad : {"A", "AB", "ABC", "A===", "====", "AB=C", "ABC=ABCD", "AB\x80\x81", "AB C"})
            QVERIFY2(!Base64Text::decode(QByteArray(bad)), bad);
    }

    void uploadBodiesAreReadInPlace_data()
    {
        // What the reader makes of a body: its images as texts, its other members, or a 400.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("images");  // the texts found, "<none>" for an element that is none
        QTest::addColumn<QStringList>("members"); // the other members' keys
        QTest::addColumn<int>("status");          // 0: read
        using L = QStringList;
        QTest::newRow("compact") << QByteArray(R"({"task_id":1,"screenshot_image":["QUJD","REVG"],"x":"y"})")
                                 << L{"QUJD", "REVG"} << L{"task_id", "x"} << 0;
        QTest::newRow("spaced and indented")
            << QByteArray("{\n  \"screenshot_image\" : [ \"QUJD\" ,\n \"REVG\" ] ,\r\n  \"task_id\" : 1\n}\n")
            << L{"QUJD", "REVG"} << L{"task_id"} << 0;
        QTest::newRow("escaped slash in the text") << QByteArray("{\"screenshot_image\":[\"ab\\/c\"]}")
                                                   << L{"ab/c"} << L{} << 0;
        QTest::newRow("escaped key") << QByteArray("{\"screenshot\\u005fimage\":[\"QUJD\"]}") << L{"QUJD"} << L{} << 0;
        QTest::newRow("the key inside another member")
            << QByteArray("{\"note\":{\"screenshot_image\":[\"WFla\"],\"t\":\"]}\\\"[\"},\"screenshot_image\":[\"QUJD\"]}")
            << L{"QUJD"} << L{"note"} << 0;
        QTest::newRow("the key as a text value") << QByteArray(R"({"a":"screenshot_image","screenshot_image":[]})")
                                                 << L{} << L{"a"} << 0;
        QTest::newRow("no text among the images") << QByteArray(R"({"screenshot_image":["QUJD",7,{"a":[1]}]})")
                                                  << L{"QUJD", "<none>", "<none>"} << L{} << 0;
        QTest::newRow("named twice") << QByteArray(R"({"screenshot_image":["QUJD"],"screenshot_image":["REVG"]})")
                                     << L{} << L{} << 400;
        QTest::newRow("trailing comma in the images") << QByteArray(R"({"screenshot_image":["QUJD",]})") << L{} << L{} << 400;
        QTest::newRow("two texts without a comma") << QByteArray(R"({"screenshot_image":["QUJD" "REVG"]})") << L{} << L{} << 400;
        QTest::newRow("unterminated text") << QByteArray("{\"screenshot_image\":[\"QUJD") << L{} << L{} << 400;
        QTest::newRow("malformed elsewhere") << QByteArray(R"({"screenshot_image":["QUJD"],"task_id":})") << L{} << L{} << 400;
        QTest::newRow("not an object") << QByteArray(R"(["QUJD"])") << L{} << L{} << 400;
        QTest::newRow("trailing bytes") << QByteArray(R"({"screenshot_image":["QUJD"]} x)") << L{} << L{} << 400;
    }
    void uploadBodiesAreReadInPlace()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, images);
        QFETCH(QStringList, members);
        QFETCH(int, status);
        ApiReply failure;
        const auto parsed = UploadBody::parse(body, &failure);
        QCOMPARE(parsed ? 0 : failure.status, status);
        if (!parsed)
            return;
        QStringList found;
        for (qsizetype i = 0; i < parsed->images.size(); ++i)
            found << (parsed->images[i].isNull() ? QStringLiteral("<none>") : QString::fromLatin1(parsed->images[i]));
        QCOMPARE(found, images);
        QStringList keys = parsed->members.keys();
        keys.sort();
        QCOMPARE(keys, members);
    }

    void creditedSeconds_data()
    {
        // A timesheet's captures as seconds from the start and the session's minutes figure;
        // interval 5 minutes, so one gap is at most max(5, 10) + 1 = 11 minutes.
        QTest::addColumn<QList<qint64>>("captured");
        QTest::addColumn<QList<qint64>>("spent");
        QTest::addColumn<QList<qint64>>("expected");
        using L = QList<qint64>;
        QTest::newRow("first capture of a timesheet") << L{0} << L{0} << L{0};
        QTest::newRow("first capture after lost ones earns nothing") << L{0} << L{40} << L{0};
        QTest::newRow("regular 5-minute steps") << L{0, 300, 600} << L{0, 5, 10} << L{0, 300, 300};
        QTest::newRow("301 s earn 301 s") << L{0, 301} << L{4, 10} << L{0, 301};
        QTest::newRow("claims more than the clock allows") << L{0, 120} << L{5, 30} << L{0, 120};
        QTest::newRow("long gap earns one gap at most") << L{0, 3600} << L{5, 65} << L{0, 660};
        QTest::newRow("paused session: the clock allows more than it claims") << L{0, 300} << L{0, 2} << L{0, 179};
        QTest::newRow("same minute figure: its rounding may hide 59 s") << L{0, 30, 60} << L{20, 20, 20} << L{0, 30, 29};
        QTest::newRow("sixty captures a second apart") << [] { L l; for (int i = 0; i < 60; ++i) l << i; return l; }()
                                                       << [] { L l; for (int i = 1; i <= 60; ++i) l << i; return l; }()
                                                       << [] { L l{0}; for (int i = 1; i < 60; ++i) l << 1; return l; }();
        QTest::newRow("two captures in the same second") << L{0, 300, 300} << L{0, 5, 5} << L{0, 300, 0};
    }
    void creditedSeconds()
    {
        QFETCH(QList<qint64>, captured);
        QFETCH(QList<qint64>, spent);
        QFETCH(QList<qint64>, expected);
        QList<TimeLedger::Capture> captures;
        for (qsizetype i = 0; i < spent.size(); ++i)
            captures << TimeLedger::Capture{1700000000 + captured[i], spent[i]};
        QCOMPARE(TimeLedger::creditedSeconds(captures, TimeLedger::capSeconds(5)), expected);
    }

    // The seconds each upload says its session counted (active plus idle) bound what it earns.
    void creditedSecondsFollowTheSessionsCount_data()
    {
        QTest::addColumn<QList<qint64>>("captured");
        QTest::addColumn<QList<qint64>>("spent");
        QTest::addColumn<QList<qint64>>("counted");
        QTest::addColumn<QList<qint64>>("expected");
        using L = QList<qint64>;
        // A one-minute interval: captures at :10 and each minute after the start.
        QTest::newRow("steady session") << L{10, 60, 120} << L{0, 1, 2} << L{10, 50, 60} << L{0, 50, 60};
        // Paused 2:12 between two captures; the session counted 47 s of the 180 s gap.
        QTest::newRow("idle pause inside a gap") << L{10, 60, 120, 300, 360} << L{0, 1, 2, 2, 3} << L{10, 50, 60, 47, 60}
                                                 << L{0, 50, 60, 47, 60};
        // Stopped 45 s into a pause: the last capture's 61 s gap held 16 counted seconds.
        QTest::newRow("stopped while paused") << L{10, 60, 121} << L{0, 1, 1} << L{10, 50, 16} << L{0, 50, 16};
        QTest::newRow("a capture right after a resume") << L{0, 300, 301} << L{0, 5, 5} << L{300, 300, 0} << L{0, 300, 0};
        // A count larger than the gap (a client counting seconds it also counted before) earns the gap.
        QTest::newRow("count beyond the gap") << L{0, 300} << L{0, 5} << L{0, 900} << L{0, 300};
        QTest::newRow("count not known") << L{0, 300} << L{0, 5} << L{-1, -1} << L{0, 300};
        // Three captures lost: the 20-minute figure vouches for 19 minutes; one gap at most.
        QTest::newRow("captures lost in between") << L{0, 1200} << L{0, 20} << L{300, 300} << L{0, 660};
    }
    void creditedSecondsFollowTheSessionsCount()
    {
        QFETCH(QList<qint64>, captured);
        QFETCH(QList<qint64>, spent);
        QFETCH(QList<qint64>, counted);
        QFETCH(QList<qint64>, expected);
        QList<TimeLedger::Capture> captures;
        for (qsizetype i = 0; i < spent.size(); ++i)
            captures << TimeLedger::Capture{1700000000 + captured[i], spent[i], counted[i]};
        QCOMPARE(TimeLedger::creditedSeconds(captures, TimeLedger::capSeconds(1)), expected);
    }

    void creditsOfATimesheet_data()
    {
        QTest::addColumn<QList<qint64>>("capturedMinutes"); // capture moments, minutes from the start
        QTest::addColumn<QList<qint64>>("spent");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("steady session") << QList<qint64>{0, 5, 10, 15} << QList<qint64>{0, 5, 10, 15}
                                        << QList<qint64>{0, 5, 5, 5};
        QTest::newRow("idle pause of 40 minutes") << QList<qint64>{0, 5, 45, 50} << QList<qint64>{0, 5, 45, 50}
                                                  << QList<qint64>{0, 5, 11, 5};
        QTest::newRow("random timing 3 to 10 minutes") << QList<qint64>{0, 3, 13, 20} << QList<qint64>{0, 3, 13, 20}
                                                       << QList<qint64>{0, 3, 10, 7};
        QTest::newRow("two captures in the same minute") << QList<qint64>{0, 5, 5} << QList<qint64>{0, 5, 5}
                                                         << QList<qint64>{0, 5, 0};
    }
    void creditsOfATimesheet()
    {
        QFETCH(QList<qint64>, capturedMinutes);
        QFETCH(QList<qint64>, spent);
        QFETCH(QList<qint64>, expected);
        QList<TimeLedger::Capture> captures;
        for (qsizetype i = 0; i < spent.size(); ++i)
            captures << TimeLedger::Capture{1700000000 + capturedMinutes[i] * 60, spent[i]};
        QList<qint64> minutes;
        for (const auto &span : TimeLedger::creditedSpans(captures, TimeLedger::capSeconds(5)))
            minutes << TimeLedger::minutesOf(span).second - TimeLedger::minutesOf(span).first;
        QCOMPARE(minutes, expected);
    }

    // A real session on a one-minute interval, its clock 00:05:02 at the stop: started 4 s before
    // a minute, paused for idleness from 3:30 for 1:31. Its two spans, 170 s and 123 s, earn
    // 3 and 2 minutes: each to the nearest minute (whole minutes to their end gave 2 and 2).
    void creditOfASessionWithAPause()
    {
        const qint64 t0 = 1797517020; // a minute's start
        const QList<qint64> captured{5, 55, 115, 175, 355, 389};
        const QList<qint64> spent{0, 1, 2, 3, 4, 5};
        const QList<qint64> counted{9, 50, 60, 60, 89, 34};
        QList<TimeLedger::Capture> captures;
        for (qsizetype i = 0; i < captured.size(); ++i)
            captures << TimeLedger::Capture{t0 + captured[i], spent[i], counted[i]};
        QCOMPARE(TimeLedger::creditedSeconds(captures, TimeLedger::capSeconds(1)), (QList<qint64>{0, 50, 60, 60, 89, 34}));
        QList<qint64> minutes;
        for (const auto &span : TimeLedger::creditedSpans(captures, TimeLedger::capSeconds(1)))
            minutes << TimeLedger::minutesOf(span).second - TimeLedger::minutesOf(span).first;
        QCOMPARE(minutes, (QList<qint64>{0, 1, 1, 1, 2, 0}));
    }

    void minutesCountOnTheirOwnDay()
    {
        // Captures 40 s apart from 23:58:00 to 00:02:00 local time: two minutes before midnight
        // and two after it, each on its own day, although no step is a whole minute.
        const qint64 midnight = QDateTime(QDate(2024, 5, 16), QTime(0, 0)).toSecsSinceEpoch();
        QList<TimeLedger::Capture> captures;
        for (qint64 t = midnight - 120; t <= midnight + 120; t += 40)
            captures << TimeLedger::Capture{t, (t - midnight + 120) / 60};
        qint64 before = 0;
        qint64 after = 0;
        for (const auto &span : TimeLedger::creditedSpans(captures, TimeLedger::capSeconds(5)))
            for (qint64 m = TimeLedger::minutesOf(span).first; m < TimeLedger::minutesOf(span).second; ++m)
                (m * 60 < midnight ? before : after) += 1;
        QCOMPARE(before, 2);
        QCOMPARE(after, 2);
    }

    void signInBackOff()
    {
        SignInThrottle t;
        const QString alice = QStringLiteral("alice");
        const QString attacker = QStringLiteral("127.0.0.2");
        const QString home = QStringLiteral("127.0.0.1");
        qint64 now = 1'000'000;
        const auto fail = [&](const QString &address) {
            t.started(alice, address, now);
            t.finished(alice, address, false, now);
        };
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(t.retryAfterSeconds(alice, attacker, now), 0);
            fail(attacker);
        }
        // The free failures are used: the next attempt waits 1 s, then 2, 4, ...
        QCOMPARE(t.retryAfterSeconds(alice, attacker, now), 1);
        now += 1000;
        QCOMPARE(t.retryAfterSeconds(alice, attacker, now), 0);
        fail(attacker);
        QCOMPARE(t.retryAfterSeconds(alice, attacker, now), 2);
        // An attacker who keeps going keeps the login at a delay of 30 s at most: its owner, from
        // elsewhere, waits no longer than that.
        for (int i = 0; i < 40; ++i) {
            now += t.retryAfterSeconds(alice, attacker, now) * 1000;
            if (t.retryAfterSeconds(alice, attacker, now) == 0)
                fail(attacker);
        }
        QVERIFY(t.retryAfterSeconds(alice, home, now) <= 30);
        now += 30'000;
        QCOMPARE(t.retryAfterSeconds(alice, home, now), 0);
        t.started(alice, home, now);
        t.finished(alice, home, true, now);
        QCOMPARE(t.retryAfterSeconds(alice, home, now), 0);
        // The attacker's address stays slowed down for other logins...
        QVERIFY(t.retryAfterSeconds(QStringLiteral("bob"), attacker, now) > 0);
        // ...until it has been quiet for 15 minutes.
        now += 15 * 60'000 + 1;
        QCOMPARE(t.retryAfterSeconds(QStringLiteral("bob"), attacker, now), 0);
    }

    void signInsInFlightCount()
    {
        // Twenty attempts sent at once: five go ahead, the rest are told to wait.
        SignInThrottle t;
        int allowed = 0;
        for (int i = 0; i < 20; ++i) {
            if (t.retryAfterSeconds(QStringLiteral("alice"), QStringLiteral("127.0.0.2"), 0) == 0) {
                t.started(QStringLiteral("alice"), QStringLiteral("127.0.0.2"), 0);
                ++allowed;
            }
        }
        QCOMPARE(allowed, 5);
        // An office behind one address: fifty people sign in at once, none is held back.
        allowed = 0;
        for (int i = 0; i < 50; ++i) {
            const QString login = QStringLiteral("worker-%1").arg(i);
            if (t.retryAfterSeconds(login, QStringLiteral("198.51.100.7"), 0) == 0) {
                t.started(login, QStringLiteral("198.51.100.7"), 0);
                ++allowed;
            }
        }
        QCOMPARE(allowed, 50);
    }

    void throttleTableStaysBounded()
    {
        // Failures for endless new logins from endless addresses: the table keeps its cap and
        // still slows down the login under attack right now.
        SignInThrottle::Limits limits;
        limits.maxEntries = 1000;
        SignInThrottle t(limits);
        qint64 now = 1'000'000;
        for (int i = 0; i < 20'000; ++i) {
            const QString login = QStringLiteral("guess-%1-").arg(i) + QString(200, QLatin1Char('x'));
            const QString address = QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 0xff).arg(i & 0xff);
            t.started(login, address, now);
            t.finished(login, address, false, now);
            now += 10;
            QVERIFY(t.size() <= limits.maxEntries);
        }
        for (int i = 0; i < 6; ++i) {
            t.started(QStringLiteral("alice"), QStringLiteral("192.0.2.1"), now);
            t.finished(QStringLiteral("alice"), QStringLiteral("192.0.2.1"), false, now);
        }
        QVERIFY(t.retryAfterSeconds(QStringLiteral("alice"), QStringLiteral("192.0.2.9"), now) > 0);
    }

    void databaseLocations_data()
    {
        // What --database makes of its value: the kind, the name clients sign in to and what goes
        // to the driver; or a refusal naming the problem.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // "name|host|port|user|options" or "refused: <words>"
        QTest::newRow("a name") << QStringLiteral("acme") << QStringLiteral("sqlite acme");
        QTest::newRow("full URL") << QStringLiteral("postgresql://tracker@db.example.org:6543/acme?sslmode=require&connect_timeout=5")
                                  << QStringLiteral("acme|db.example.org|6543|tracker|sslmode=require;connect_timeout=5");
        QTest::newRow("short scheme, defaults") << QStringLiteral("postgres:///acme") << QStringLiteral("acme||-1||");
        QTest::newRow("socket directory") << QStringLiteral("postgresql:///acme?host=/run/postgresql")
                                          << QStringLiteral("acme|/run/postgresql|-1||");
        QTest::newRow("password in the URL") << QStringLiteral("postgresql://tracker:hunter2@db/acme")
                                             << QStringLiteral("refused: password file");
        QTest::newRow("no database") << QStringLiteral("postgresql://db/") << QStringLiteral("refused: name the database");
        QTest::newRow("unknown parameter") << QStringLiteral("postgresql://db/acme?options=-c%20x") << QStringLiteral("refused: unsupported");
        QTest::newRow("a second keyword smuggled in a value")
            << QStringLiteral("postgresql://db/acme?sslmode=disable%20host=evil") << QStringLiteral("refused: may hold");
        QTest::newRow("a quote in a value") << QStringLiteral("postgresql://db/acme?application_name=a'b") << QStringLiteral("refused: may hold");
        QTest::newRow("another scheme") << QStringLiteral("mysql://db/acme") << QStringLiteral("refused: postgresql://");
    }
    void databaseLocations()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QString error;
        const auto l = DatabaseLocation::parse(value, QStringLiteral("/srv/data"), &error);
        if (expected.startsWith(QLatin1String("refused: "))) {
            QVERIFY(!l);
            QVERIFY2(error.contains(expected.mid(9)), qPrintable(error));
            QVERIFY2(!error.contains(QLatin1String("hunter2")), qPrintable(error));
            return;
        }
        QVERIFY2(l, qPrintable(error));
        if (!l->isPostgres()) {
            QCOMPARE(QStringLiteral("sqlite ") + l->name, expected);
            return;
        }
        QCOMPARE(QStringList({l->name, l->host, QString::number(l->port), l->user, l->options}).join(QLatin1Char('|')), expected);
        QVERIFY(!l->describe().contains(QLatin1Char('\'')));
    }

    void clientsAreCountedByAddressOrSlash64_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("two IPv4 addresses") << QStringLiteral("192.0.2.1") << QStringLiteral("192.0.2.2") << false;
        QTest::newRow("IPv4 and the same mapped into IPv6") << QStringLiteral("192.0.2.1") << QStringLiteral("::ffff:192.0.2.1") << true;
        QTest::newRow("two mapped IPv4 addresses") << QStringLiteral("::ffff:192.0.2.1") << QStringLiteral("::ffff:192.0.2.2") << false;
        QTest::newRow("one IPv6 /64") << QStringLiteral("2001:db8:1:2::1") << QStringLiteral("2001:db8:1:2:ffff:ffff:ffff:ffff") << true;
        QTest::newRow("neighbouring /64s") << QStringLiteral("2001:db8:1:2::1") << QStringLiteral("2001:db8:1:3::1") << false;
    }
    void clientsAreCountedByAddressOrSlash64()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(ClientAddress::key(QHostAddress(a)) == ClientAddress::key(QHostAddress(b)), same);
    }

    void capFollowsInterval()
    {
        QCOMPARE(TimeLedger::capSeconds(5), 660);
        QCOMPARE(TimeLedger::capSeconds(0.5), 660);
        QCOMPARE(TimeLedger::capSeconds(10), 660);
        QCOMPARE(TimeLedger::capSeconds(30), 1860);
    }

    void calendarPeriods()
    {
        // Wednesday 15 May 2024, 09:30 local time.
        const QDateTime now(QDate(2024, 5, 15), QTime(9, 30));
        const auto day = TimeLedger::day(now);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(day.from), QDateTime(QDate(2024, 5, 15), QTime(0, 0)));
        QCOMPARE(QDateTime::fromSecsSinceEpoch(day.to), QDateTime(QDate(2024, 5, 16), QTime(0, 0)));
        const auto week = TimeLedger::week(now);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(week.from), QDateTime(QDate(2024, 5, 13), QTime(0, 0)));
        QCOMPARE(QDateTime::fromSecsSinceEpoch(week.to), QDateTime(QDate(2024, 5, 20), QTime(0, 0)));
        const auto month = TimeLedger::month(now);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(month.from), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
        QCOMPARE(QDateTime::fromSecsSinceEpoch(month.to), QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
        // A Sunday belongs to the week that began the Monday before.
        const auto sundayWeek = TimeLedger::week(QDateTime(QDate(2024, 5, 19), QTime(23, 59)));
        QCOMPARE(QDateTime::fromSecsSinceEpoch(sundayWeek.from), QDateTime(QDate(2024, 5, 13), QTime(0, 0)));
        QCOMPARE(TimeLedger::hours(90), 1.5);
        QCOMPARE(TimeLedger::hours(5), 0.08);
    }

    void settingsValidation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QJsonValue>("stored");
        QTest::newRow("interval") << QStringLiteral("screenshot_time_interval") << QStringLiteral("10") << true << QJsonValue(10);
        QTest::newRow("interval zero") << QStringLiteral("screenshot_time_interval") << QStringLiteral("0") << false << QJsonValue();
        QTest::newRow("interval half a minute") << QStringLiteral("screenshot_time_interval") << QStringLiteral("0.5") << true
                                                << QJsonValue(0.5);
        QTest::newRow("interval 1.0 is a number") << QStringLiteral("screenshot_time_interval") << QStringLiteral("1.0") << true
                                                  << QJsonValue(1);
        QTest::newRow("interval over a day") << QStringLiteral("screenshot_time_interval") << QStringLiteral("1440.5") << false
                                             << QJsonValue();
        QTest::newRow("interval not a number") << QStringLiteral("screenshot_time_interval") << QStringLiteral("nan") << false
                                               << QJsonValue();
        QTest::newRow("interval exponent") << QStringLiteral("screenshot_time_interval") << QStringLiteral("1e3") << false
                                           << QJsonValue();
        QTest::newRow("interval text") << QStringLiteral("screenshot_time_interval") << QStringLiteral("ten") << false << QJsonValue();
        QTest::newRow("random on") << QStringLiteral("is_random_screenshot") << QStringLiteral("true") << true << QJsonValue(true);
        QTest::newRow("random yes") << QStringLiteral("is_random_screenshot") << QStringLiteral("yes") << false << QJsonValue();
        QTest::newRow("idle off") << QStringLiteral("idle_threshold") << QStringLiteral("0") << true << QJsonValue(0);
        QTest::newRow("idle negative") << QStringLiteral("idle_threshold") << QStringLiteral("-1") << false << QJsonValue();
        QTest::newRow("idle one minute") << QStringLiteral("idle_threshold") << QStringLiteral("1") << true << QJsonValue(1);
        QTest::newRow("idle half a minute") << QStringLiteral("idle_threshold") << QStringLiteral("0.5") << true << QJsonValue(0.5);
        QTest::newRow("mode individual") << QStringLiteral("capture_mode") << QStringLiteral("individual") << true
                                         << QJsonValue(QStringLiteral("individual"));
        QTest::newRow("mode primary") << QStringLiteral("capture_mode") << QStringLiteral("primary") << false << QJsonValue();
        QTest::newRow("unknown key") << QStringLiteral("colour") << QStringLiteral("red") << false << QJsonValue();
    }
    void settingsValidation()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QJsonValue, stored);
        QTemporaryDir dir;
        Database db;
        QString error;
        QVERIFY2(db.open(dir.path(), &error), qPrintable(error));
        CaptureSettings settings(db);
        const QJsonObject before = *settings.current(&error);
        QCOMPARE(before.value(QStringLiteral("screenshot_time_interval")), QJsonValue(5));
        QCOMPARE(before.value(QStringLiteral("capture_mode")), QJsonValue(QStringLiteral("all")));
        QCOMPARE(settings.set(key, text, &error), accepted);
        const QJsonObject after = *settings.current(&error);
        if (accepted) {
            QCOMPARE(after.value(key), stored);
            QVERIFY(CaptureSettings::hashOf(after) != CaptureSettings::hashOf(before));
        } else {
            QVERIFY(!error.isEmpty());
            QCOMPARE(after, before);
        }
    }

    void settingsHashIsAnExactJsonInteger()
    {
        const QJsonObject s{{QStringLiteral("screenshot_time_interval"), 5}, {QStringLiteral("is_random_screenshot"), false},
                            {QStringLiteral("idle_threshold"), 5}, {QStringLiteral("capture_mode"), QStringLiteral("all")}};
        const qint64 h = CaptureSettings::hashOf(s);
        QVERIFY(h >= 0 && h < (qint64(1) << 48));
        QCOMPARE(CaptureSettings::hashOf(s), h);
        QJsonObject changed = s;
        changed[QStringLiteral("is_random_screenshot")] = true;
        QVERIFY(CaptureSettings::hashOf(changed) != h);
    }

    void schemaMigratesOlderFiles()
    {
        QTemporaryDir dir;
        QString error;
        {
            Database db;
            QVERIFY2(db.open(dir.path(), &error), qPrintable(error));
            QCOMPARE(db.value(QStringLiteral("PRAGMA user_version"), {}, &error)->toInt(), Schema::latestVersion());
            QVERIFY(Organisation(db).addProject(QStringLiteral("Kept"), 10, &error));
            // Pretend the file predates the upload tables.
            QVERIFY(db.run(QStringLiteral("DROP TABLE credits"), {}, &error));
            QVERIFY(db.run(QStringLiteral("DROP TABLE screenshots"), {}, &error));
            QVERIFY(db.run(QStringLiteral("DROP TABLE uploads"), {}, &error));
            QVERIFY(db.run(QStringLiteral("DROP TABLE timesheets"), {}, &error));
            QVERIFY(db.run(QStringLiteral("PRAGMA user_version = 1"), {}, &error));
        }
        Database db;
        QVERIFY2(db.open(dir.path(), &error), qPrintable(error));
        QCOMPARE(db.value(QStringLiteral("PRAGMA user_version"), {}, &error)->toInt(), Schema::latestVersion());
        QVERIFY2(db.run(QStringLiteral("SELECT COUNT(*) FROM uploads"), {}, &error), qPrintable(error));
        QCOMPARE(db.value(QStringLiteral("SELECT name FROM projects"), {}, &error)->toString(), QStringLiteral("Kept"));
    }

    void schemaRefusesNewerFiles()
    {
        QTemporaryDir dir;
        QString error;
        {
            Database db;
            QVERIFY(db.open(dir.path(), &error));
            QVERIFY(db.run(QStringLiteral("PRAGMA user_version = 99"), {}, &error));
        }
        Database db;
        QVERIFY(!db.open(dir.path(), &error));
        QVERIFY2(error.contains(QStringLiteral("newer")), qPrintable(error));
    }

    void dataDirectoryIsPrivate()
    {
        QTemporaryDir parent;
        const QString dataDir = parent.path() + QStringLiteral("/nested/data");
        Database db;
        QString error;
        QVERIFY2(db.open(dataDir, &error), qPrintable(error));
        // Nothing for group or others; the owner reads and writes.
        const auto dirPerms = QFile::permissions(dataDir);
        QCOMPARE(int(dirPerms & 0x0077), 0);
        QVERIFY(dirPerms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const auto filePerms = QFile::permissions(dataDir + QStringLiteral("/quorvel.sqlite"));
        QCOMPARE(int(filePerms & 0x0077), 0);
        QVERIFY(filePerms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
};

QTEST_GUILESS_MAIN(TestServerUnits)
#include "tst_server_units.moc"
