/*
 * Checks where ApiService keeps the API key, against a real keyring reached through a private
 * session that initTestCase starts once for the whole run. init gives each test a fresh temporary
 * HOME and config directory and deletes any keyring entry, so each test starts with no preferences
 * file and no stored key. Reloading PreferencesStore re-reads the file the way a new process start
 * would, and LogCapture checks the logged lines and that no key appears in them. The tests depend
 * on their order: the last two stop the keyring and expect it to stay stopped.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "http_test_server.h"
#include "keyring_session.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "platform/secret_store.h"
#include "services/api_service.h"

#include <memory>

// The API key in a real keyring: a private session bus with gnome-keyring-daemon, and the
// program's own preferences file in a temporary HOME per test.
class TestKeyring : public QObject
{
    Q_OBJECT
    std::unique_ptr<KeyringSession> session;
    // Replaced in every init and deleted in cleanup, so every test gets its own preferences file.
    std::unique_ptr<QTemporaryDir> home;

    static PreferencesStore &prefs() { return PreferencesStore::instance(); }

    // A failed read (empty outer optional) and a missing entry both come back as nullopt, so
    // callers cannot tell the two apart.
    static std::optional<QString> inKeyring()
    {
        return awaitTask(SecretStore::read(QStringLiteral("api_key"))).value_or(std::nullopt);
    }

    static QByteArray prefsFileText()
    {
        QFile f(PreferencesStore::filePath());
        // A missing or unreadable file reads as empty text, so the "not contains" checks also pass
        // when no file was written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Fails on the first captured line that holds the key in clear.
    static void verifyNoLeak(const LogCapture &log, const QString &key)
    {
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(key), qPrintable(QStringLiteral("key in log line: ") + line));
    }

private slots:
    void initTestCase()
    {
        QString error;
        // If the session cannot start, the failure here ends the whole run, with the session's
        // error text as the message.
        session = KeyringSession::start(&error);
        QVERIFY2(session, qPrintable(error));
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        // Both variables change before the store reloads, so the store starts from the empty new
        // directory and not from an earlier test's file.
        qputenv("HOME", home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/config")).toUtf8());
        prefs().reload();
        // The entry is removed only while the keyring runs: after withoutAKeyringTheFileServes
        // stops it, a remove could not succeed. value_or(false) makes a timeout after 5000 ms
        // count as a failure.
        if (session->keyringRunning())
            QVERIFY(awaitTask(SecretStore::remove(QStringLiteral("api_key")), 5000).value_or(false));
        PreferencesStore::instance().reload();
    }

    void cleanup() { home.reset(); }

    void signInKeepsTheKeyOutOfThePreferencesFile()
    {
        HttpTestServer server;
        prefs().setValue(QStringLiteral("base_url"), server.baseUrl());
        prefs().setValue(QStringLiteral("database_name"), QStringLiteral("demo"));
        // The access token in this reply is what sign-in must place in the keyring.
        server.setReply(QStringLiteral("/quorvel/api/authenticate"),
                        HttpTestServer::json(R"({"status":1,"access_token":"tok-K3yr1ng","uid":5})"));
        LogCapture log;
        const auto r = awaitTask(ApiService::authenticate(QStringLiteral("alice"), QStringLiteral("pw")));
        QVERIFY(r);
        QVERIFY(r->isSuccess());

        QCOMPARE(inKeyring(), std::optional<QString>(QStringLiteral("tok-K3yr1ng")));
        // Checked in memory and then in the file text, by both the value and the key name.
        QVERIFY(!prefs().contains(QStringLiteral("api_key")));
        QVERIFY(!prefsFileText().contains("tok-K3yr1ng"));
        QVERIFY(!prefsFileText().contains("api_key"));
        QVERIFY(!log.anyContains(QStringLiteral("No usable keyring")));

        // A fresh process finds the key in the keyring.
        PreferencesStore::instance().reload();
        prefs().reload();
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>(QStringLiteral("tok-K3yr1ng")));
        // The load line shows the key only as "...".
        QVERIFY(log.contains(QStringLiteral("Loaded API key from prefs: ...")));
        verifyNoLeak(log, QStringLiteral("tok-K3yr1ng"));
    }

    void saveReplacesTheKeyAndLeavesNoFileCopy()
    {
        // A key already in the file must be gone once a save has put a new key in the keyring.
        prefs().setValue(QStringLiteral("api_key"), QStringLiteral("older-key"));
        QVERIFY(awaitTask(ApiService::saveApiKey(QStringLiteral("first-key"))));
        QVERIFY(awaitTask(ApiService::saveApiKey(QStringLiteral("second-key"))));
        QCOMPARE(inKeyring(), std::optional<QString>(QStringLiteral("second-key")));
        QVERIFY(!prefs().contains(QStringLiteral("api_key")));
        PreferencesStore::instance().reload();
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>(QStringLiteral("second-key")));
    }

    void clearSessionRemovesTheKeyFromTheKeyring()
    {
        QVERIFY(awaitTask(ApiService::saveUrl(QStringLiteral("host.example"))));
        QVERIFY(awaitTask(ApiService::saveApiKey(QStringLiteral("k-clear-me"))));
        QCOMPARE(inKeyring(), std::optional<QString>(QStringLiteral("k-clear-me")));
        QVERIFY(awaitTask(ApiService::clearSession()));
        QCOMPARE(inKeyring(), std::nullopt);
        PreferencesStore::instance().reload();
        LogCapture log;
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::nullopt);
        // With no key anywhere, the load line reads "null..." instead of "...".
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Loaded API key from prefs: null...")});
        QCOMPARE(*awaitTask(ApiService::getBaseUrl()), std::optional<QString>(QStringLiteral("https://host.example")));
    }

    // Where a stored key is found and where it is kept afterwards.
    void loadingTheKey_data()
    {
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        // An empty value means the load line is the only line expected.
        QTest::addColumn<QString>("logLine"); // besides "Loaded API key from prefs: ..."
        QTest::newRow("keyring only") << "ring-key" << "" << "ring-key" << "";
        QTest::newRow("file only: moved") << "" << "file-key" << "file-key"
                                          << "Moved the API key from the preferences file into the keyring";
        // When both places hold a key, the keyring's key is returned and the file copy is deleted.
        QTest::newRow("both: keyring wins") << "ring-key" << "stale-file-key" << "ring-key"
                                            << "Removed a leftover API key from the preferences file";
    }

    void loadingTheKey()
    {
        QFETCH(QString, keyring);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        // An empty column value means nothing is stored in that place.
        if (!keyring.isEmpty())
            QVERIFY(awaitTask(SecretStore::write(QStringLiteral("api_key"), keyring)).value_or(false));
        if (!file.isEmpty())
            QVERIFY(prefs().setValue(QStringLiteral("api_key"), file));

        LogCapture log;
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>(expected));
        QStringList expectedLines;
        if (!logLine.isEmpty())
            expectedLines << logLine;
        expectedLines << QStringLiteral("Loaded API key from prefs: ...");
        QCOMPARE(log.lines(), expectedLines);
        QCOMPARE(inKeyring(), std::optional<QString>(expected));
        QVERIFY(!prefs().contains(QStringLiteral("api_key")));
        // Reloading reads the disk, which shows the removal was written out and not only made in
        // memory.
        prefs().reload(); // what is on disk, not only in memory
        QVERIFY(!prefs().contains(QStringLiteral("api_key")));

        // The next process start reads the keyring and has nothing left to move.
        PreferencesStore::instance().reload();
        log.clear();
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>(expected));
        // A second load logs only the load line, because no move or clean-up is left to do.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Loaded API key from prefs: ...")});
        verifyNoLeak(log, expected);
    }

    // From here on no keyring runs: the keyring library keeps its connection to the daemon it
    // first met for the life of the process, so the daemon is not restarted within one run.
    void withoutAKeyringTheFileServes()
    {
        QCOMPARE(awaitTask(SecretStore::isAvailable()), std::optional<bool>(true));
        session->stopKeyring();
        // After the stop, isAvailable reports false and read succeeds with no value: the outer
        // optional is present and the inner one is empty.
        QCOMPARE(awaitTask(SecretStore::isAvailable()), std::optional<bool>(false));
        const auto readWithout = awaitTask(SecretStore::read(QStringLiteral("api_key")));
        QVERIFY(readWithout && !*readWithout);
        LogCapture log;
        QVERIFY(awaitTask(ApiService::saveApiKey(QStringLiteral("fallback-key"))));
        // Without a keyring, the key falls back to the preferences file, with this single warning.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("No usable keyring: keeping the API key in the private preferences file")});
        QCOMPARE(prefs().value(QStringLiteral("api_key")).toString(), QStringLiteral("fallback-key"));
        const QFile::Permissions mode = QFile::permissions(PreferencesStore::filePath());
        QVERIFY(mode.testFlags(QFile::ReadOwner | QFile::WriteOwner));
        // The file holds the key in clear, so only owner read and write bits may be set.
        QVERIFY(!(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
        // Asking never made the bus start a keyring.
        QVERIFY(!session->secretServiceOwned());

        PreferencesStore::instance().reload();
        log.clear();
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::optional<QString>(QStringLiteral("fallback-key")));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Loaded API key from prefs: ...")});
        verifyNoLeak(log, QStringLiteral("fallback-key"));
    }

    void withoutAKeyringClearSessionStillRemovesTheFileKey()
    {
        // This test relies on the previous one having stopped the keyring.
        QVERIFY(!session->keyringRunning());
        QVERIFY(awaitTask(ApiService::saveApiKey(QStringLiteral("k-file"))));
        QVERIFY(prefs().contains(QStringLiteral("api_key")));
        QVERIFY(awaitTask(ApiService::clearSession()));
        QVERIFY(!prefs().contains(QStringLiteral("api_key")));
        PreferencesStore::instance().reload();
        QCOMPARE(*awaitTask(ApiService::getApiKey()), std::nullopt);
    }

    void cleanupTestCase() { session.reset(); }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
