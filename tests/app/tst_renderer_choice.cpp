// The renderer the program draws with: Qt Quick's software renderer where OpenGL would be Mesa's
// software rasteriser or missing, OpenGL where a GPU serves the display, and the user's own choice
// whenever the environment names one. The rule on a table of machines, then the real program on a
// virtual X server (no GPU): which renderer it loaded, seen in its memory map once its first frame
// is on the screen, and what it redraws afterwards, seen in the X server's damage reports.
#include "first_frame_watch.h"
#include "real_program.h"
#include "x_server.h"

#include "app/renderer_choice.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(GraphicsFacts)
Q_DECLARE_METATYPE(SceneRenderer)

namespace {

GraphicsFacts facts(const char *platform, bool gpu, bool direct, bool forced = false, bool user = false)
{
    GraphicsFacts f;
    f.platform = QLatin1String(platform);
    f.gpuDeviceUsable = gpu;
    f.displayRendersDirect = direct;
    f.softwareGlForced = forced;
    f.rendererChosenByUser = user;
    return f;
}

// Mesa's OpenGL driver (the rasteriser here) mapped into the process.
bool openGlDriverLoaded(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    return text.contains("_dri.so") || text.contains("libgallium");
}

} // namespace

class TestRendererChoice : public QObject
{
    Q_OBJECT

private slots:
    void rule_data()
    {
        QTest::addColumn<GraphicsFacts>("facts");
        QTest::addColumn<SceneRenderer>("expected");
        const auto software = SceneRenderer::Software;
        const auto qt = SceneRenderer::QtDefault;
        QTest::newRow("X11 desktop on a GPU") << facts("xcb", true, true) << qt;
        QTest::newRow("X11, no GPU device") << facts("xcb", false, false) << software;
        QTest::newRow("virtual X server on a machine with a GPU") << facts("xcb", true, false) << software;
        QTest::newRow("X11 on a GPU, rasteriser forced") << facts("xcb", true, true, true) << software;
        QTest::newRow("Wayland on a GPU") << facts("wayland", true, false) << qt;
        QTest::newRow("Wayland, no GPU device") << facts("wayland", false, false) << software;
        QTest::newRow("Wayland EGL plugin, no GPU device") << facts("wayland-egl", false, false) << software;
        QTest::newRow("user chose, no GPU") << facts("xcb", false, false, false, true) << qt;
        QTest::newRow("user chose, rasteriser forced") << facts("wayland", false, false, true, true) << qt;
        QTest::newRow("offscreen platform") << facts("offscreen", false, false) << qt;
        QTest::newRow("eglfs on a board") << facts("eglfs", false, false) << qt;
    }

    void rule()
    {
        QFETCH(GraphicsFacts, facts);
        QFETCH(SceneRenderer, expected);
        QCOMPARE(chooseSceneRenderer(facts), expected);
    }

    void programOnVirtualServer_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("openGl");
        QTest::addColumn<QString>("logged");
        QTest::newRow("chosen by the program") << QString() << QString() << false << QStringLiteral("software renderer");
        QTest::newRow("OpenGL asked for") << QStringLiteral("QSG_RHI_BACKEND") << QStringLiteral("opengl") << true
                                          << QStringLiteral("Renderer chosen by the environment");
        QTest::newRow("software asked for") << QStringLiteral("QT_QUICK_BACKEND") << QStringLiteral("software") << false
                                            << QStringLiteral("Renderer chosen by the environment");
    }

    void programOnVirtualServer()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(bool, openGl);
        QFETCH(QString, logged);
        QString error;
        auto x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = programEnvironment(*x, home.path());
        if (!variable.isEmpty())
            env.insert(variable, value);

        FirstFrameWatch watch(x->display());
        QVERIFY(watch.isValid());
        QProcess program;
        QElapsedTimer started;
        QVERIFY(startProgram(program, env, started));
        const FirstFrameWatch::Times times = watch.wait(program.processId(), started, 30000);
        const bool loaded = openGlDriverLoaded(program.processId());
        program.kill();
        program.waitForFinished(5000);
        const QString output = QString::fromUtf8(program.readAll());
        QVERIFY2(times.drawnMs >= 0, qPrintable(QStringLiteral("no frame on the screen:\n") + output));
        QCOMPARE(loaded, openGl);
        QVERIFY2(output.contains(logged), qPrintable(output));
    }

    // With the software renderer only what changes reaches the screen: on the server URL screen
    // the blinking caret of the focused field, not the window.
    void onlyWhatChangesIsRedrawn()
    {
        QString error;
        auto x = XServer::startXvfb(1280, 800, 24, true, &error);
        QVERIFY2(x, qPrintable(error));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = programEnvironment(*x, home.path());
        FirstFrameWatch watch(x->display());
        QVERIFY(watch.isValid());
        QProcess program;
        QElapsedTimer started;
        QVERIFY(startProgram(program, env, started));
        QVERIFY(watch.wait(program.processId(), started, 30000).drawnMs >= 0);
        (void)watch.drawnDuring(3000); // the splash gives way to the server URL screen
        QSize window;
        const QList<QRect> drawn = watch.drawnDuring(2500, &window);
        program.kill();
        program.waitForFinished(5000);
        QVERIFY2(!drawn.isEmpty(), "the caret did not blink");
        for (const QRect &rect : drawn)
            QVERIFY2(qint64(rect.width()) * rect.height() * 50 <= qint64(window.width()) * window.height(),
                     qPrintable(QStringLiteral("%1x%2 of the %3x%4 window redrawn")
                                    .arg(rect.width()).arg(rect.height()).arg(window.width()).arg(window.height())));
    }
};

QTEST_GUILESS_MAIN(TestRendererChoice)

#include "tst_renderer_choice.moc"
