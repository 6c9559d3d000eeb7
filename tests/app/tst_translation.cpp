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
    void cleanup() { installTranslation({}); }

    void firstLanguageWithATranslationWins_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("locale");
        QTest::newRow("none offered") << QStringList{QStringLiteral("fr-FR"), QStringLiteral("de")} << QString() << "en_US";
        QTest::newRow("second offered") << QStringList{QStringLiteral("de-DE"), QStringLiteral("en-XA")} << "en_XA" << QString();
        QTest::newRow("nothing asked") << QStringList{} << QString() << "en_US";
    }
    void firstLanguageWithATranslationWins()
    {
        QFETCH(QStringList, languages);
        QFETCH(QString, loaded);
        QFETCH(QString, locale);
        QCOMPARE(installTranslation(languages), loaded);
        const QString shown = api("Authentication failed");
        QCOMPARE(shown != QLatin1String("Authentication failed"), !loaded.isEmpty());
        // Without a translation the program keeps its English (United States) formatting.
        if (!locale.isEmpty())
            QCOMPARE(QLocale().name(), locale);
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
