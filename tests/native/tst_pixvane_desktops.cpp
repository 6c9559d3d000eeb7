// libpixvane on headless GNOME Shell and KWin: the path each desktop takes, the pictures checked
// pixel by pixel against a full-screen window of a known picture, and the answers when the
// desktop refuses. These desktops answer only a process of their own user, so the library runs in
// pixvane_probe as that user and leaves its captures in files.
#include "capture_check.h"
#include "desktop_session.h"
#include "pattern_window.h"
#include "pixvane_lib.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QtTest>

using namespace CaptureCheck;

namespace {

enum class Desktop { Gnome, KWin };

QImage patternPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, 0xff000000u | PatternWindow::rgbAt(x, y));
    return image;
}

// pixvane_probe and the library copied into a folder the desktop's user can read; KWin matches
// the probe's path.
struct ProbeCopy
{
    QTemporaryDir programs{QDir::tempPath() + QStringLiteral("/quorvel-probe-XXXXXX")};
    QString probe = programs.filePath(QStringLiteral("pixvane_probe"));
    QString library = programs.filePath(QStringLiteral("libpixvane.so"));

    bool make()
    {
        QFile::setPermissions(programs.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther);
        return programs.isValid()
            && QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/pixvane_probe"), probe)
            && QFile::copy(PixvaneLib::libraryPath(), library);
    }
    QByteArray kwinEntry() const
    {
        return "[Desktop Entry]\nType=Application\nName=Capture probe\nExec=" + QFile::encodeName(probe)
             + "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
    }
};

} // namespace

class TestPixvaneDesktops : public QObject
{
    Q_OBJECT

private slots:
    void captures_data();
    void captures();
    void activeMonitorOnKWin();
};

void TestPixvaneDesktops::captures_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<QString>("grant");       // GNOME: the stored screenshot permission
    QTest::addColumn<bool>("listed");         // KWin: the probe's desktop file names the interface
    QTest::addColumn<QString>("pathLine");    // what the library says at start
    QTest::addColumn<QString>("refusal");     // the error record of every capture, or empty: pictures
    QTest::newRow("GNOME, granted") << Desktop::Gnome << QStringLiteral("yes") << false
                                    << QStringLiteral("Wayland capture through the desktop portal") << QString();
    QTest::newRow("GNOME, refused") << Desktop::Gnome << QStringLiteral("no") << false
                                    << QStringLiteral("Wayland capture through the desktop portal")
                                    << QStringLiteral("The desktop refused screen capture");
    QTest::newRow("KWin, listed") << Desktop::KWin << QString() << true
                                  << QStringLiteral("Wayland capture through KWin's screenshot interface: 1 outputs")
                                  << QString();
}

void TestPixvaneDesktops::captures()
{
    QFETCH(Desktop, desktop);
    QFETCH(QString, grant);
    QFETCH(bool, listed);
    QFETCH(QString, pathLine);
    QFETCH(QString, refusal);

    ProbeCopy copy;
    QVERIFY(copy.make());
    const QString probe = copy.probe;
    const QString library = copy.library;

    QString error;
    std::unique_ptr<DesktopSession> session;
    if (desktop == Desktop::Gnome) {
        session = DesktopSession::startGnome(grant, &error);
    } else {
        QByteArray entry = "[Desktop Entry]\nType=Application\nName=Capture probe\nExec=" + QFile::encodeName(probe) + "\n";
        if (listed)
            entry += "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
        session = DesktopSession::startKWin({{QStringLiteral("quorvel-probe.desktop"), entry}}, &error);
    }
    QVERIFY2(session, qPrintable(error));
    QVERIFY2(session->showPatternWindow(&error), qPrintable(error));

    QByteArray said;
    QVERIFY2(session->runAsDesktopUser({probe, library, QStringLiteral("capture"), session->userDir()}, &said),
             said.constData());
    const QString output = QString::fromLocal8Bit(said);
    QVERIFY2(output.contains(pathLine), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("probe: init 0\nprobe: monitors 1\n")), qPrintable(output));
    if (!refusal.isEmpty()) {
        for (const QString &capture : {QStringLiteral("all"), QStringLiteral("monitor-0"), QStringLiteral("active")})
            QVERIFY2(output.contains(QStringLiteral("probe: %1: error: %2").arg(capture, refusal)), qPrintable(output));
        return;
    }
    // The one monitor is the active one: framed in both modes.
    QImage expected = patternPicture(QSize(1920, 1080));
    drawExpectedFrame(expected, expected.rect());
    for (const QString &capture : {QStringLiteral("all"), QStringLiteral("monitor-0"), QStringLiteral("active")}) {
        const QImage image(session->userDir() + QLatin1Char('/') + capture + QStringLiteral(".png"));
        QVERIFY2(!image.isNull(), qPrintable(capture + QStringLiteral(": no picture\n") + output));
        // GNOME's screenshot path may round a channel by one.
        const QString difference = compare(image, expected, desktop == Desktop::Gnome ? 1 : 0);
        QVERIFY2(difference.isEmpty(), qPrintable(capture + QStringLiteral(": ") + difference));
    }
}

// Two outputs side by side and the pointer moved onto the second through KWin's fake input: KWin's
// active output follows the pointer, so the active-monitor mode captures the second output (where
// the known picture opened, full screen) and the whole desktop frames it; the first output shows
// no picture. Then the pointer goes back and the active monitor with it.
void TestPixvaneDesktops::activeMonitorOnKWin()
{
    ProbeCopy copy;
    QVERIFY(copy.make());
    QString error;
    std::unique_ptr<DesktopSession> session =
        DesktopSession::startKWin({{QStringLiteral("quorvel-probe.desktop"), copy.kwinEntry()}}, &error, 2);
    QVERIFY2(session, qPrintable(error));
    QVERIFY(session->movePointerTo(QPoint(1920 + 960, 540)));
    QVERIFY2(session->showPatternWindow(&error), qPrintable(error));

    QByteArray said;
    QVERIFY2(session->runAsDesktopUser({copy.probe, copy.library, QStringLiteral("capture"), session->userDir()}, &said),
             said.constData());
    QString output = QString::fromLocal8Bit(said);
    QVERIFY2(output.contains(QStringLiteral("Wayland capture through KWin's screenshot interface: 2 outputs")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("probe: monitors 2\n")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("probe: active 1\n")), qPrintable(output));

    QImage second = patternPicture(QSize(1920, 1080));
    drawExpectedFrame(second, second.rect());
    const auto picture = [&](const QString &name) { return QImage(session->userDir() + QLatin1Char('/') + name + QStringLiteral(".png")); };
    for (const QString &capture : {QStringLiteral("active"), QStringLiteral("monitor-1")}) {
        const QString difference = compare(picture(capture), second, 0);
        QVERIFY2(difference.isEmpty(), qPrintable(capture + QStringLiteral(": ") + difference + QLatin1Char('\n') + output));
    }
    const QImage first = picture(QStringLiteral("monitor-0"));
    QCOMPARE(first.size(), QSize(1920, 1080));
    QVERIFY2(!compare(first, patternPicture(QSize(1920, 1080)), 0).isEmpty(), "the first output shows the picture too");
    // The whole desktop: the first output as captured alone, then the framed second.
    QImage whole(3840, 1080, QImage::Format_RGB32);
    {
        QPainter painter(&whole);
        painter.drawImage(0, 0, first);
        painter.drawImage(1920, 0, patternPicture(QSize(1920, 1080)));
    }
    drawExpectedFrame(whole, QRect(1920, 0, 1920, 1080));
    const QString difference = compare(picture(QStringLiteral("all")), whole, 0);
    QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("all: ") + difference));

    // Back on the first output: the active monitor follows.
    QVERIFY(session->movePointerTo(QPoint(960, 540)));
    QVERIFY2(session->runAsDesktopUser({copy.probe, copy.library, QStringLiteral("capture"), session->userDir()}, &said),
             said.constData());
    output = QString::fromLocal8Bit(said);
    QVERIFY2(output.contains(QStringLiteral("probe: active 0\n")), qPrintable(output));
    QImage firstFramed = first;
    drawExpectedFrame(firstFramed, firstFramed.rect());
    QVERIFY2(compare(picture(QStringLiteral("active")), firstFramed, 0).isEmpty(), qPrintable(output));
}

QTEST_MAIN(TestPixvaneDesktops)
#include "tst_pixvane_desktops.moc"
