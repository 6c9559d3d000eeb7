#include <QtTest>

#include "log_capture.h"
#include "platform/preferences_store.h"

#include <sys/stat.h>

class TestPreferencesStore : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;

    QString configDir() const { return m_home->path() + QStringLiteral("/config/quorvel"); }
    QString filePath() const { return configDir() + QStringLiteral("/preferences.json"); }

    void writeRaw(const QByteArray &text)
    {
        QDir().mkpath(configDir());
        QFile f(filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    static int mode(const QString &path)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 0777);
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("HOME", m_home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home->path() + QStringLiteral("/config")).toUtf8());
        PreferencesStore::instance().reload();
    }

    void valuesKeepTheirJsonTypeAcrossReload_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expectedType");
        QTest::newRow("text") << QVariant(QStringLiteral("https://example.org/ä")) << int(QMetaType::QString);
        QTest::newRow("true") << QVariant(true) << int(QMetaType::Bool);
        QTest::newRow("false") << QVariant(false) << int(QMetaType::Bool);
        QTest::newRow("integer") << QVariant(qlonglong(9007199254740991LL)) << int(QMetaType::LongLong);
        QTest::newRow("negative integer") << QVariant(-3) << int(QMetaType::LongLong);
        QTest::newRow("real") << QVariant(2.5) << int(QMetaType::Double);
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("a"), true}) << int(QMetaType::QVariantList);
        QTest::newRow("map") << QVariant(QVariantMap{{"k", 1}, {"m", QStringLiteral("v")}}) << int(QMetaType::QVariantMap);
    }

    void valuesKeepTheirJsonTypeAcrossReload()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expectedType);
        QVERIFY(PreferencesStore::instance().setValue(QStringLiteral("key"), value));
        PreferencesStore::instance().reload();
        const QVariant back = PreferencesStore::instance().value(QStringLiteral("key"));
        QCOMPARE(back.typeId(), expectedType);
        if (expectedType == QMetaType::LongLong)
            QCOMPARE(back.toLongLong(), value.toLongLong());
        else
            QCOMPARE(back, value);
    }

    void absentKeyIsInvalidAndRemoveForgets()
    {
        auto &store = PreferencesStore::instance();
        QVERIFY(!store.value(QStringLiteral("missing")).isValid());
        QVERIFY(!store.contains(QStringLiteral("missing")));
        QVERIFY(store.setValue(QStringLiteral("a"), 1));
        QVERIFY(store.setValue(QStringLiteral("b"), QStringLiteral("two")));
        QVERIFY(store.remove(QStringLiteral("a")));
        QVERIFY(store.remove(QStringLiteral("never-there")));
        store.reload();
        QVERIFY(!store.contains(QStringLiteral("a")));
        QCOMPARE(store.value(QStringLiteral("b")).toString(), QStringLiteral("two"));
    }

    void fileIsPrivateAndReplacedAtomically()
    {
        auto &store = PreferencesStore::instance();
        QVERIFY(store.setValue(QStringLiteral("api_key"), QStringLiteral("k")));
        QCOMPARE(mode(configDir()), 0700);
        QCOMPARE(mode(filePath()), 0600);
        // A second write replaces the file by rename: a new inode, and no temporary left behind.
        struct stat before {};
        ::stat(QFile::encodeName(filePath()).constData(), &before);
        QVERIFY(store.setValue(QStringLiteral("other"), true));
        struct stat after {};
        ::stat(QFile::encodeName(filePath()).constData(), &after);
        QVERIFY(before.st_ino != after.st_ino);
        QCOMPARE(mode(filePath()), 0600);
        QCOMPARE(QDir(configDir()).entryList(QDir::Files), QStringList{QStringLiteral("preferences.json")});
        // An existing directory with loose modes is tightened.
        QFile::setPermissions(configDir(), QFile::Permissions(0x7755));
        QVERIFY(store.setValue(QStringLiteral("x"), 1));
        QCOMPARE(mode(configDir()), 0700);
    }

    void looseModesAreTightenedOnLoad()
    {
        writeRaw("{\"api_key\": \"k\"}");
        QFile::setPermissions(filePath(), QFile::Permissions(0x6644));
        QFile::setPermissions(configDir(), QFile::Permissions(0x7755));
        PreferencesStore::instance().reload();
        QCOMPARE(PreferencesStore::instance().value("api_key").toString(), QStringLiteral("k"));
        QCOMPARE(mode(filePath()), 0600);
        QCOMPARE(mode(configDir()), 0700);
    }

    void writeFailureAnswersFalseWithOneLogLine()
    {
        // A plain file where the directory should be makes every write fail.
        QDir().mkpath(m_home->path() + QStringLiteral("/config"));
        QFile blocker(configDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        PreferencesStore::instance().reload();
        LogCapture log;
        QVERIFY(!PreferencesStore::instance().setValue(QStringLiteral("k"), 1));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(!PreferencesStore::instance().contains(QStringLiteral("k")));
    }

    void unreadableFileIsSetAsideAndStoreStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("\x00\xff{not json", 11);
        QTest::newRow("truncated") << QByteArray("{\"base_url\": \"https://x");
        QTest::newRow("array at top") << QByteArray("[1, 2, 3]");
        QTest::newRow("plain value") << QByteArray("42");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("megabyte of noise") << QByteArray(1 << 20, '\x7f');
    }

    void unreadableFileIsSetAsideAndStoreStartsEmpty()
    {
        QFETCH(QByteArray, content);
        writeRaw(content);
        LogCapture log;
        PreferencesStore::instance().reload();
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().contains(QStringLiteral("preferences.json.corrupt-")));
        QVERIFY(!PreferencesStore::instance().contains(QStringLiteral("base_url")));
        QVERIFY(!QFile::exists(filePath()));
        const QStringList aside = QDir(configDir()).entryList({QStringLiteral("preferences.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(configDir() + QLatin1Char('/') + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        // The store works again after the bad file is gone.
        QVERIFY(PreferencesStore::instance().setValue(QStringLiteral("k"), true));
        PreferencesStore::instance().reload();
        QCOMPARE(PreferencesStore::instance().value(QStringLiteral("k")), QVariant(true));
    }
};

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
