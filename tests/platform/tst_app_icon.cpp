#include "platform/app_icon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

// Lays out program directories the way a build tree and an installation do, with real image files.
class TestAppIcon : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static void copyIcon(const QString &to)
    {
        QDir().mkpath(QFileInfo(to).path());
        QFile::remove(to);
        QVERIFY(QFile::copy(qEnvironmentVariable("QUORVEL_SOURCE_DIR") + QStringLiteral("/assets/images/quorvel_icon.png"), to));
    }
    static void copySvg(const QString &to)
    {
        QDir().mkpath(QFileInfo(to).path());
        QVERIFY(QFile::copy(qEnvironmentVariable("QUORVEL_SOURCE_DIR") + QStringLiteral("/assets/images/quorvel_icon.svg"), to));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString root = m_dir.path();
        // A build tree: bin/ with the asset bundle, no icon theme.
        copyIcon(root + QStringLiteral("/build/bin/data/quorvel_assets/assets/images/quorvel_icon.png"));
        // An installation: <prefix>/lib/quorvel with the bundle, theme icons under <prefix>/share.
        copyIcon(root + QStringLiteral("/usr/lib/quorvel/data/quorvel_assets/assets/images/quorvel_icon.png"));
        copyIcon(root + QStringLiteral("/usr/share/icons/hicolor/48x48/apps/quorvel.png"));
        copySvg(root + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/quorvel.svg"));
        QFile index(root + QStringLiteral("/usr/share/icons/hicolor/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        // A program directory with no bundle at all.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bare/bin")));
    }

    void notificationIcon_data()
    {
        QTest::addColumn<QString>("exeDir");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("expected"); // relative to the temporary root, or a theme name
        QTest::newRow("build tree") << "/build/bin" << false << "/build/bin/data/quorvel_assets/assets/images/quorvel_icon.png";
        QTest::newRow("installed") << "/usr/lib/quorvel" << true << "quorvel";
        QTest::newRow("installed, reached through a trailing slash") << "/usr/lib/quorvel/" << true << "quorvel";
    }
    void notificationIcon()
    {
        QFETCH(QString, exeDir);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        const QString dir = m_dir.path() + exeDir;
        QCOMPARE(AppIcon::isInstalled(dir), installed);
        QCOMPARE(AppIcon::notificationIcon(dir), installed ? expected : m_dir.path() + expected);
        if (!installed)
            QVERIFY(QFileInfo::exists(AppIcon::notificationIcon(dir)));
    }

    void windowIconComesFromTheThemeWhenInstalled()
    {
        QIcon::setThemeSearchPaths({m_dir.path() + QStringLiteral("/usr/share/icons")});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        const QIcon icon = AppIcon::windowIcon(m_dir.path() + QStringLiteral("/usr/lib/quorvel"));
        QCOMPARE(icon.name(), QStringLiteral("quorvel"));
        QVERIFY(!icon.pixmap(48, 48).isNull());
    }

    void windowIconFallsBackToTheBundle_data()
    {
        QTest::addColumn<QString>("exeDir");
        QTest::addColumn<QStringList>("themePaths");
        QTest::newRow("build tree") << "/build/bin" << QStringList{};
        // Installed, but the desktop's theme search path does not reach the prefix.
        QTest::newRow("installed, theme not found") << "/usr/lib/quorvel" << QStringList{m_dir.path() + QStringLiteral("/nowhere")};
        // No bundle beside the program: the copy compiled in.
        QTest::newRow("no bundle") << "/bare/bin" << QStringList{};
    }
    void windowIconFallsBackToTheBundle()
    {
        QFETCH(QString, exeDir);
        QFETCH(QStringList, themePaths);
        QIcon::setThemeSearchPaths(themePaths);
        const QIcon icon = AppIcon::windowIcon(m_dir.path() + exeDir);
        const QImage image = icon.pixmap(64, 64).toImage();
        QVERIFY(!image.isNull());
        // Our icon's tile is the brand colour; an empty or foreign icon is not.
        const QColor centreLeft = image.pixelColor(8, 32);
        QVERIFY2(centreLeft.blue() > centreLeft.red() && centreLeft.alpha() == 255,
                 qPrintable(centreLeft.name(QColor::HexArgb)));
    }
};

QTEST_MAIN(TestAppIcon)
#include "tst_app_icon.moc"
