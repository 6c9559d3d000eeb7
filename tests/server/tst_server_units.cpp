#include <QtTest>

#include "api_keys.h"
#include "capture_settings.h"
#include "sign_in_throttle.h"
#include "database.h"
#include "organisation.h"
#include "password_hasher.h"
#include "pbkdf2.h"
#include "png_image.h"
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
    void pbkdf2KnownVectors_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expectedHex");
        QTest::newRow("1 iteration") << QByteArray("password") << QByteArray("salt") << 1
                                     << QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("2 iterations") << QByteArray("password") << QByteArray("salt") << 2
                                      << QByteArray("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
        QTest::newRow("4096 iterations") << QByteArray("password") << QByteArray("salt") << 4096
                                         << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        QTest::newRow("long inputs, 40 bytes (two blocks)")
            << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
            << QByteArray("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
        QTest::newRow("embedded zero bytes, 16 bytes") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096
                                                       << QByteArray("89b69d0516f829893c696226650a8687");
        QTest::newRow("RFC 7914 passwd/salt") << QByteArray("passwd") << QByteArray("salt") << 1
                                              << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                                            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        QTest::newRow("RFC 7914 Password/NaCl") << QByteArray("Password") << QByteArray("NaCl") << 80000
                                                << QByteArray("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                                              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    }
    void pbkdf2KnownVectors()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expectedHex);
        QCOMPARE(pbkdf2HmacSha256(password, salt, iterations, int(expectedHex.size() / 2)).toHex(), expectedHex);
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
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        const QByteArray png = ServerTestData::png(5, 7);
        QTest::newRow("real PNG") << QString::fromLatin1(png.toBase64()) << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not base64") << QStringLiteral("@@not base64@@") << false;
        QTest::newRow("base64 of text") << QString::fromLatin1(QByteArray("hello, world").toBase64()) << false;
        QTest::newRow("url-safe alphabet") << QString::fromLatin1(png.toBase64(QByteArray::Base64UrlEncoding)) << false;
        QTest::newRow("truncated file") << QString::fromLatin1(png.left(png.size() - 1).toBase64()) << false;
        QByteArray badCrc = png;
        badCrc[29] = char(badCrc[29] ^ 0x01);
        QTest::newRow("IHDR CRC wrong") << QString::fromLatin1(badCrc.toBase64()) << false;
        QByteArray jpegish = png;
        jpegish[1] = 'J';
        QTest::newRow("signature wrong") << QString::fromLatin1(jpegish.toBase64()) << false;
        QTest::newRow("non-Latin-1 text") << QStringLiteral("iVBORw0KGgo\u00e9") << false;
    }
    void pngImages()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const auto image = PngImage::fromBase64(text);
        QCOMPARE(image.has_value(), accepted);
        if (accepted) {
            QCOMPARE(image->width, 5u);
            QCOMPARE(image->height, 7u);
            QCOMPARE(image->bytes, ServerTestData::png(5, 7));
        }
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
        QCOMPARE(TimeLedger::creditedMinutes(captures, TimeLedger::creditedSeconds(captures, TimeLedger::capSeconds(5))),
                 expected);
    }

    void minutesAreRoundedOncePerDay()
    {
        // Captures 40 s apart from 23:58:00 to 00:02:00 local time. Each step counts on the day
        // of the capture that ends it: 80 s before midnight, 160 s from it. Rounded per upload
        // that would be nothing; per day it is 1 + 2 minutes.
        const qint64 midnight = QDateTime(QDate(2024, 5, 16), QTime(0, 0)).toSecsSinceEpoch();
        QList<TimeLedger::Capture> captures;
        for (qint64 t = midnight - 120; t <= midnight + 120; t += 40)
            captures << TimeLedger::Capture{t, (t - midnight + 120) / 60};
        const auto seconds = TimeLedger::creditedSeconds(captures, TimeLedger::capSeconds(5));
        const auto minutes = TimeLedger::creditedMinutes(captures, seconds);
        qint64 before = 0;
        qint64 after = 0;
        for (qsizetype i = 0; i < captures.size(); ++i)
            (captures[i].timeCaptured < midnight ? before : after) += minutes[i];
        QCOMPARE(before, 1);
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
            t.started(alice, address);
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
        t.started(alice, home);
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
                t.started(QStringLiteral("alice"), QStringLiteral("127.0.0.2"));
                ++allowed;
            }
        }
        QCOMPARE(allowed, 5);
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
