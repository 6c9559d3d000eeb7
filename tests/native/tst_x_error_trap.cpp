// The X error trap on a real Xvfb server: it takes the errors of its own display only, hands
// those of other displays to the handler that was there before, and traps on two threads at once
// each count their own.
#include "x_server.h"

#include <QTest>

// Xlib's macros after Qt's headers.
#include "x_error_trap.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<int> hostErrors{0};
std::atomic<Display *> hostErrorDisplay{nullptr};

int hostHandler(Display *display, XErrorEvent *)
{
    hostErrorDisplay.store(display);
    ++hostErrors;
    return 0;
}

// An error the server reports for sure: mapping a window that does not exist.
void provokeError(Display *display)
{
    XMapWindow(display, Window(0x1fffff0));
    XSync(display, False);
}

} // namespace

class TestXErrorTrap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void otherDisplaysGoToTheHost();
    void trapsOnTwoThreads();
    void cleanupTestCase();

private:
    std::unique_ptr<XServer> x;
    Display *ours = nullptr;
    Display *host = nullptr;
};

void TestXErrorTrap::initTestCase()
{
    QString error;
    x = XServer::startXvfb(320, 240, 24, false, &error);
    QVERIFY2(x, qPrintable(error));
    const QByteArray name = x->display().toLocal8Bit();
    ours = XOpenDisplay(name.constData());
    host = XOpenDisplay(name.constData());
    QVERIFY(ours && host);
    XSetErrorHandler(hostHandler);
}

void TestXErrorTrap::otherDisplaysGoToTheHost()
{
    hostErrors = 0;
    {
        XErrorTrap trap(ours);
        provokeError(host);
        QCOMPARE(hostErrors.load(), 1);
        QCOMPARE(hostErrorDisplay.load(), host);
        QCOMPARE(trap.error_count(), 0);
        provokeError(ours);
        provokeError(ours);
        QCOMPARE(trap.error_count(), 2);
        QCOMPARE(hostErrors.load(), 1);
    }
    provokeError(ours); // the trap is gone: the host's handler is back
    QCOMPARE(hostErrors.load(), 2);
}

void TestXErrorTrap::trapsOnTwoThreads()
{
    constexpr int kRounds = 200;
    hostErrors = 0;
    const QByteArray name = x->display().toLocal8Bit();
    auto worker = [&name](int *counted) {
        Display *display = XOpenDisplay(name.constData());
        for (int i = 0; i < kRounds && display; ++i) {
            XErrorTrap trap(display);
            provokeError(display);
            *counted += trap.error_count();
        }
        if (display)
            XCloseDisplay(display);
    };
    int first = 0;
    int second = 0;
    std::thread a(worker, &first);
    std::thread b(worker, &second);
    a.join();
    b.join();
    QCOMPARE(first, kRounds);
    QCOMPARE(second, kRounds);
    QCOMPARE(hostErrors.load(), 0);
}

void TestXErrorTrap::cleanupTestCase()
{
    if (ours)
        XCloseDisplay(ours);
    if (host)
        XCloseDisplay(host);
}

int main(int argc, char **argv)
{
    XInitThreads();
    QCoreApplication app(argc, argv);
    TestXErrorTrap test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_x_error_trap.moc"
