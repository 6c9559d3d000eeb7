#include "asan_probe.h"
#include "capture_check.h"
#include "pixvane_lib.h"
#include "stdout_capture.h"
#include "portal_bus.h"
#include "sway_session.h"
#include "x_server.h"

#include <QPainter>
#include <QtTest>

using namespace CaptureCheck;

namespace {

const char kNoCapture[] = "Screen capture is not available in this Wayland session";

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentChange
{
public:
    EnvironmentChange(std::initializer_list<std::pair<const char *, const char *>> changes)
    {
        for (const auto &[name, value] : changes) {
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    ~EnvironmentChange()
    {
        for (const Saved &saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        bool set;
    };
    QList<Saved> m_saved;
};

} // namespace

// Screencopy captures in a real headless sway session, checked pixel by pixel against what grim
// takes of the same outputs, with the focused output framed.
class TestPixvaneWayland : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<SwaySession> m_sway;
    PixvaneLib *m_lib = nullptr;

    // A background that shows flips, turns and misplacement: distinct corner blocks and a
    // ramp along the top edge on a base colour that fills the centre.
    static QImage background(QColor base, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(base);
        QPainter painter(&image);
        const int w = size.width();
        const int h = size.height();
        painter.fillRect(0, 0, w / 4, h / 4, QColor(0xd0, 0x20, 0x20));
        painter.fillRect(w - w / 4, 0, w / 4, h / 4, QColor(0x20, 0x20, 0xd0));
        painter.fillRect(0, h - h / 4, w / 4, h / 4, QColor(0xe0, 0xe0, 0x30));
        painter.fillRect(w - w / 8, h - h / 8, w / 8, h / 8, QColor(0x30, 0xe0, 0xe0));
        for (int x = 0; x < w; ++x)
            painter.fillRect(x, h / 3, 1, h / 10, QColor(x * 255 / w, 0x40, 255 - x * 255 / w));
        return image;
    }

    static SwaySession::Output output(QSize mode, QPoint position, QColor base, double scale = 1,
                                      const QString &transform = QStringLiteral("normal"))
    {
        SwaySession::Output o;
        o.mode = mode;
        o.position = position;
        o.scale = scale;
        o.transform = transform;
        o.background = background(base, transform.contains(QLatin1String("90")) || transform.contains(QLatin1String("270"))
                                            ? mode.transposed() : mode);
        return o;
    }

    // The output's rectangle in a picture of the whole desktop drawn at `scale`.
    static QRect pictureRect(const QJsonObject &output, QPoint origin, int scale)
    {
        const QJsonObject rect = output.value(QStringLiteral("rect")).toObject();
        return QRect((rect.value(QStringLiteral("x")).toInt() - origin.x()) * scale,
                     (rect.value(QStringLiteral("y")).toInt() - origin.y()) * scale,
                     rect.value(QStringLiteral("width")).toInt() * scale,
                     rect.value(QStringLiteral("height")).toInt() * scale);
    }

private slots:
    void initTestCase()
    {
        m_lib = &PixvaneLib::get();
        QVERIFY2(m_lib->loaded(), qPrintable(m_lib->loadError));
        QString error;
        m_sway = SwaySession::start(&error);
        QVERIFY2(m_sway, qPrintable(error));
        m_sway->exportToProcess();
        qunsetenv("XDG_SESSION_TYPE");
    }

    void cleanupTestCase()
    {
        if (m_lib)
            m_lib->cleanup();
    }

    void modesMatchGrim_data()
    {
        QTest::addColumn<QList<SwaySession::Output>>("layout");
        QTest::addColumn<int>("focused");
        QTest::addColumn<int>("pictureScale");
        const QColor teal(0x20, 0x80, 0x80), plum(0x80, 0x30, 0x70), sand(0xc0, 0xa0, 0x70);
        QTest::newRow("two side by side, second focused")
            << QList{output({800, 600}, {0, 0}, teal), output({640, 480}, {800, 0}, plum)} << 1 << 1;
        QTest::newRow("two, the lower one scaled 2")
            << QList{output({800, 600}, {0, 0}, teal), output({640, 480}, {800, 100}, plum, 2)} << 0 << 2;
        QTest::newRow("three, one scaled 2, one turned")
            << QList{output({640, 480}, {0, 0}, teal), output({800, 600}, {640, 0}, plum, 2),
                     output({640, 480}, {1040, 0}, sand, 1, QStringLiteral("90"))}
            << 2 << 2;
        QTest::newRow("three, turned and flipped")
            << QList{output({640, 480}, {0, 0}, teal, 1, QStringLiteral("180")),
                     output({640, 480}, {640, 0}, plum, 1, QStringLiteral("flipped-90")),
                     output({640, 480}, {1120, 0}, sand, 1, QStringLiteral("flipped-270"))}
            << 1 << 1;
    }

    void modesMatchGrim()
    {
        QFETCH(QList<SwaySession::Output>, layout);
        QFETCH(int, focused);
        QFETCH(int, pictureScale);
        m_lib->cleanup();
        QString error;
        QVERIFY2(m_sway->setLayout(layout, &error), qPrintable(error));
        QVERIFY(m_sway->focusOutput(focused));
        QCOMPARE(m_lib->init(), 0);
        QCOMPARE(m_lib->isWayland(), 1);
        QCOMPARE(m_lib->monitorCount(), layout.size());
        QCOMPARE(m_lib->activeMonitor(), focused);

        const QJsonArray outputs = m_sway->outputs();
        QPoint origin(INT_MAX, INT_MAX);
        for (const QJsonValue &o : outputs) {
            const QJsonObject rect = o.toObject().value(QStringLiteral("rect")).toObject();
            if (o.toObject().value(QStringLiteral("active")).toBool())
                origin = QPoint(std::min(origin.x(), rect.value(QStringLiteral("x")).toInt()),
                                std::min(origin.y(), rect.value(QStringLiteral("y")).toInt()));
        }

        // All monitors: one picture at the largest output scale, the focused output framed.
        QImage expected = m_sway->grim();
        QVERIFY(!expected.isNull());
        for (const QJsonValue &o : outputs)
            if (o.toObject().value(QStringLiteral("name")).toString() == m_sway->outputName(focused))
                drawExpectedFrame(expected, pictureRect(o.toObject(), origin, pictureScale));
        {
            ResultHolder all(m_lib->allMonitors());
            QVERIFY(all.get());
            QVERIFY2(!all->error, all->error);
            const QImage image = decode(all.get());
            QCOMPARE(QSize(all->width, all->height), image.size());
            // Outputs drawn at another scale are resampled; grim's filter may round a blended
            // pixel the other way.
            const QString difference = compare(image, expected, pictureScale > 1 ? 1 : 0);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }

        // Each monitor: its own pixels as grim takes that output alone, framed when focused.
        for (int i = 0; i < layout.size(); ++i) {
            QImage own = m_sway->grim({QStringLiteral("-o"), m_sway->outputName(i)});
            QVERIFY(!own.isNull());
            if (i == focused)
                drawExpectedFrame(own, own.rect());
            ResultHolder one(m_lib->monitor(i));
            QVERIFY(one.get());
            QVERIFY2(!one->error, one->error);
            const QString difference = compare(decode(one.get()), own);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("monitor %1: ").arg(i) + difference));
        }
        ResultHolder beyond(m_lib->monitor(layout.size()));
        QVERIFY(!beyond.get());
    }

    // Init, captures, release and cleanup over and over under AddressSanitizer and
    // LeakSanitizer: every proxy, shared-memory buffer and picture is given back.
    void cyclesLeakNothing()
    {
        // A session of its own: the probe expects one output.
        QString error;
        const auto sway = SwaySession::start(&error);
        QVERIFY2(sway, qPrintable(error));
        QVERIFY2(sway->setLayout({output({320, 200}, {0, 0}, QColor(0x20, 0x80, 0x80))}, &error), qPrintable(error));
        QProcessEnvironment env = sway->clientEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        const AsanProbeRun run = runAsanProbeCycles(env, 100);
        QVERIFY(run.finished);
        QVERIFY2(run.exitedCleanly, qPrintable(run.report));
        QVERIFY2(!run.report.contains(QLatin1String("Sanitizer")), qPrintable(run.report));
    }

    // Where only the compatibility server is left (no compositor to ask for screencopy, no
    // portal), rootless Xwayland has no desktop pixels to give: every capture in range is the
    // error record, never a null or an empty picture.
    void xwaylandAloneAnswersTheErrorRecord()
    {
        QString error;
        const auto xwayland = XServer::startRootlessXwayland(m_sway->clientEnvironment(), &error);
        QVERIFY2(xwayland, qPrintable(error));
        const QByteArray display = xwayland->display().toLocal8Bit();
        const EnvironmentChange env{{"WAYLAND_DISPLAY", "no-such-compositor"},
                                    {"XDG_SESSION_TYPE", "wayland"},
                                    {"DISPLAY", display.constData()},
                                    {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
        m_lib->cleanup();
        QCOMPARE(m_lib->init(), 0);
        QCOMPARE(m_lib->isWayland(), 0);
        const int count = m_lib->monitorCount();
        QVERIFY(count >= 1);
        StdoutCapture out;
        for (ScreenshotResult *raw : {m_lib->allMonitors(), m_lib->monitor(0), m_lib->monitor(count - 1)}) {
            ResultHolder result(raw);
            QVERIFY(result.get());
            QCOMPARE(QString::fromUtf8(result->error), QString::fromLatin1(kNoCapture));
            QVERIFY(!result->data);
            QCOMPARE(result->size, 0u);
            QCOMPARE(result->width, 0);
            QCOMPARE(result->height, 0);
        }
        QVERIFY(out.lines().contains(QString::fromLatin1(kNoCapture)));
        // An index out of range stays a plain null.
        QVERIFY(!ResultHolder(m_lib->monitor(count)).get());
        QVERIFY(!ResultHolder(m_lib->monitor(-1)).get());
        m_lib->cleanup();
    }

    // The desktop portal's Screenshot call, where no compositor answers screencopy requests:
    // the whole desktop as the portal gives it, framed, and the portal's file removed.
    void portalTakesTheDesktop()
    {
        QString error;
        QVERIFY2(m_sway->setLayout({output({800, 600}, {0, 0}, QColor(0x20, 0x80, 0x80)),
                                    output({640, 480}, {800, 0}, QColor(0x80, 0x30, 0x70), 2),
                                    output({640, 480}, {1120, 0}, QColor(0xc0, 0xa0, 0x70))},
                                   &error),
                 qPrintable(error));
        const auto bus = PortalBus::start(m_sway->clientEnvironment(), &error);
        QVERIFY2(bus, qPrintable(error));
        const QString reason = bus->waitForScreenshotPortal(20000);
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        const QByteArray address = bus->address().toLocal8Bit();
        const EnvironmentChange env{{"WAYLAND_DISPLAY", "no-such-compositor"},
                                    {"XDG_SESSION_TYPE", "wayland"},
                                    {"DISPLAY", nullptr},
                                    {"DBUS_SESSION_BUS_ADDRESS", address.constData()}};
        m_lib->cleanup();
        QCOMPARE(m_lib->init(), 0);
        QCOMPARE(m_lib->isWayland(), 1);
        QCOMPARE(m_lib->monitorCount(), 1);
        QCOMPARE(m_lib->activeMonitor(), 0);

        QImage expected = m_sway->grim();
        QVERIFY(!expected.isNull());
        drawExpectedFrame(expected, expected.rect());
        for (ScreenshotResult *raw : {m_lib->allMonitors(), m_lib->monitor(0)}) {
            ResultHolder result(raw);
            QVERIFY(result.get());
            QVERIFY2(!result->error, result->error);
            const QString difference = compare(decode(result.get()), expected);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
        QVERIFY(!ResultHolder(m_lib->monitor(1)).get());
        // The wlr portal writes its screenshots to this one file; it is removed once read.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/out.png")));
        m_lib->cleanup();
    }
};

QTEST_GUILESS_MAIN(TestPixvaneWayland)
#include "tst_pixvane_wayland.moc"
