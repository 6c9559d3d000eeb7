#include <QtTest>

#include "app/app_translation.h"
#include "services/api_message_text.h"

// The translation chosen from the user's languages, and the server calls' English messages shown
// in it. The pseudo translation en_XA stands in for a real one: it translates every text.
class TestTranslation : public QObject
{
    Q_OBJECT

    static QString api(const char *english) { return QCoreApplication::translate("ApiMessage", english); }

    // How a message is made: a marked text as a whole, a marked frame around the rest (itself
    // marked or not), a marked prefix before the rest, or the server's own words.
    enum Made { Whole, FrameAroundMarked, FrameAroundRaw, PrefixBeforeRaw, ServerWords };

private slots:
    void cleanup() { installTranslation({}, QLocale::c()); }

    void firstLanguageWithATranslationWins_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("system"); // the user's locale for formats
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("figure"); // 1234.5 and a time of day as shown
        QTest::addColumn<QString>("time");
        QTest::newRow("none offered, German formats")
            << QStringList{QStringLiteral("fr-FR"), QStringLiteral("de")} << "de_DE" << QString() << "de_DE" << "1234,5" << "14:05";
        QTest::newRow("second offered") << QStringList{QStringLiteral("de-DE"), QStringLiteral("en-XA")} << "de_DE" << "en_XA"
                                        << "de_DE" << "1234,5" << "14:05";
        QTest::newRow("British formats") << QStringList{QStringLiteral("en-GB")} << "en_GB" << QString() << "en_GB" << "1234.5" << "14:05";
        QTest::newRow("nothing asked, no locale") << QStringList{} << "C" << QString() << "en_US" << "1234.5" << "2:05\u202fPM|2:05 PM";
    }
    void firstLanguageWithATranslationWins()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, system);
        QFETCH(QString, loaded);
        QFETCH(QString, locale);
        QFETCH(QString, figure);
        QFETCH(QString, time);
        QCOMPARE(installTranslation(languages, QLocale(system)), loaded);
        const QString shown = api("Authentication failed");
        QCOMPARE(shown != QLatin1String("Authentication failed"), !loaded.isEmpty());
        // Formats follow the user's locale with or without a translation.
        QCOMPARE(QLocale().name(), locale);
        QLocale plain;
        plain.setNumberOptions(QLocale::OmitGroupSeparator);
        QCOMPARE(plain.toString(1234.5, 'f', 1), figure);
        const QString clock = QLocale().toString(QTime(14, 5), QLocale::ShortFormat);
        // CLDR puts a narrow no-break space before PM; older data a plain one.
        QVERIFY2(time.split(QLatin1Char('|')).contains(clock), qPrintable(clock));
    }

    void switchingBackToEnglishDropsTheTranslation()
    {
        QCOMPARE(installTranslation({QStringLiteral("en-XA")}), QStringLiteral("en_XA"));
        QVERIFY(api("Authentication failed").startsWith(QStringLiteral("[!! ")));
        QCOMPARE(installTranslation({QStringLiteral("fr")}), QString());
        QCOMPARE(api("Authentication failed"), QStringLiteral("Authentication failed"));
    }

    void serverMessagesAreShownTranslated_data()
    {
        QTest::addColumn<int>("made");
        QTest::addColumn<QString>("marked"); // the marked text: the message, its frame or prefix
        QTest::addColumn<QString>("rest");
        QTest::newRow("whole message") << int(Whole) << "Authentication expired. Please login again." << QString();
        QTest::newRow("frame around a marked sentence")
            << int(FrameAroundMarked) << "Connection failed: %1"
            << "Nothing answers at this address; check the address and its port number.";
        QTest::newRow("frame around a raw error") << int(FrameAroundRaw) << "Error: %1" << "Host requires authentication";
        QTest::newRow("frame around a number") << int(FrameAroundRaw) << "Server error: %1" << "502";
        QTest::newRow("prefix before a parser's words") << int(PrefixBeforeRaw) << "Error loading task details: "
                                                        << "tasks is not a list";
        QTest::newRow("the server's own words") << int(ServerWords) << "Project is archived: ask your manager" << QString();
    }
    void serverMessagesAreShownTranslated()
    {
        QFETCH(int, made);
        QFETCH(QString, marked);
        QFETCH(QString, rest);
        const QString message = made == FrameAroundMarked || made == FrameAroundRaw ? marked.arg(rest)
                              : made == PrefixBeforeRaw                            ? marked + rest
                                                                                   : marked;
        QCOMPARE(ApiMessageText::shown(message), message); // English: as made

        QCOMPARE(installTranslation({QStringLiteral("en-XA")}), QStringLiteral("en_XA"));
        const auto tr = [](const QString &english) { return api(english.toUtf8().constData()); };
        const QString expected = made == Whole             ? tr(marked)
                               : made == FrameAroundMarked ? tr(marked).arg(tr(rest))
                               : made == FrameAroundRaw    ? tr(marked).arg(rest)
                               : made == PrefixBeforeRaw   ? tr(marked) + rest
                                                           : message;
        QCOMPARE(ApiMessageText::shown(message), expected);
        QCOMPARE(expected.startsWith(QStringLiteral("[!! ")), made != ServerWords);
    }
};

QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
