/*
 * Decides, before any window exists, whether Qt Quick draws with its software renderer or leaves
 * the choice to Qt. probeGraphics gathers cheap facts from environment variables, device nodes
 * under /dev and, on X11, one extension query on Qt's own X connection. chooseSceneRenderer turns
 * those facts into a choice without touching the system, so tests can feed it facts built by hand.
 * applySceneRendererChoice runs both and applies a Software choice. Probing needs the
 * QGuiApplication to exist, and applying must come before the first QQuickWindow.
 */
#include "app/renderer_choice.h"

#include "common/log.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <iterator>

#include <unistd.h>

namespace {

bool envSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

// Unset, empty, "0" and "false" (any case, spaces trimmed) count as off; any other value, "no"
// included, counts as on.
bool envTrue(const char *name)
{
    const QString value = qEnvironmentVariable(name).trimmed().toLower();
    return !value.isEmpty() && value != QLatin1String("0") && value != QLatin1String("false");
}

bool softwareGlForced()
{
    static const QStringList rasterisers = {QStringLiteral("llvmpipe"), QStringLiteral("softpipe"), QStringLiteral("swrast")};
    return envTrue("LIBGL_ALWAYS_SOFTWARE") || rasterisers.contains(qEnvironmentVariable("GALLIUM_DRIVER").trimmed().toLower());
}

// Both read and write access are needed, since a GPU node that can only be read is of no use for
// rendering.
bool canOpen(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

bool gpuDeviceUsable()
{
    const QDir dri(QStringLiteral("/dev/dri"));
    // QDir::System is needed because device nodes are not regular files and the default filter
    // would skip them; one openable render node is enough.
    for (const QString &node : dri.entryList({QStringLiteral("renderD*")}, QDir::System))
        if (canOpen(dri.filePath(node)))
            return true;
    return canOpen(QStringLiteral("/dev/nvidiactl"));
}

// A display on another machine (DISPLAY=host:0, ssh forwarding) cannot share a GPU with us.
bool localDisplay()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    return display.startsWith(QLatin1Char(':')) || display.startsWith(QLatin1String("unix:")) || display.startsWith(QLatin1Char('/'));
}

// One round trip on Qt's own connection: does the X server hand out GPU buffers to clients?
bool xServerRendersDirect()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !localDisplay())
        return false;
    static const char *const extensions[] = {"DRI3", "DRI2", "NV-GLX"};
    // All three requests go out before any reply is read, so the checks cost one round trip rather
    // than three.
    xcb_query_extension_cookie_t cookies[std::size(extensions)];
    for (size_t i = 0; i < std::size(extensions); ++i)
        cookies[i] = xcb_query_extension(connection, uint16_t(qstrlen(extensions[i])), extensions[i]);
    bool present = false;
    for (const xcb_query_extension_cookie_t &cookie : cookies) {
        // A null reply (an error) counts as absent; each reply is freed whether or not it is null.
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookie, nullptr);
        present = present || (reply && reply->present);
        free(reply);
    }
    return present;
}

} // namespace

// The order matters: the user's choice wins, then unknown platforms, then the GPU checks. Example:
// xcb with a usable render node but DISPLAY=host:0 has displayRendersDirect false, so it gets
// Software; Wayland with the same GPU gets QtDefault.
SceneRenderer chooseSceneRenderer(const GraphicsFacts &facts)
{
    if (facts.rendererChosenByUser)
        return SceneRenderer::QtDefault;
    const bool x11 = facts.platform == QLatin1String("xcb");
    const bool wayland = facts.platform.startsWith(QLatin1String("wayland"));
    // Other platforms (offscreen, eglfs, vnc, ...) make their own choice.
    if (!x11 && !wayland)
        return SceneRenderer::QtDefault;
    if (facts.softwareGlForced || !facts.gpuDeviceUsable)
        return SceneRenderer::Software;
    if (x11 && !facts.displayRendersDirect)
        return SceneRenderer::Software;
    return SceneRenderer::QtDefault;
}

GraphicsFacts probeGraphics()
{
    GraphicsFacts facts;
    facts.platform = QGuiApplication::platformName();
    facts.rendererChosenByUser = envSet("QT_QUICK_BACKEND") || envSet("QMLSCENE_DEVICE") || envSet("QSG_RHI_BACKEND");
    if (facts.rendererChosenByUser)
        return facts;
    facts.softwareGlForced = softwareGlForced();
    facts.gpuDeviceUsable = gpuDeviceUsable();
    // The X query runs only in the one case where chooseSceneRenderer still reads its answer;
    // otherwise displayRendersDirect stays false, which it ignores there.
    if (facts.platform == QLatin1String("xcb") && facts.gpuDeviceUsable && !facts.softwareGlForced)
        facts.displayRendersDirect = xServerRendersDirect();
    return facts;
}

SceneRenderer applySceneRendererChoice()
{
    const GraphicsFacts facts = probeGraphics();
    const SceneRenderer choice = chooseSceneRenderer(facts);
    if (choice == SceneRenderer::Software) {
        // This must happen before the first QQuickWindow is created; a later call would not affect
        // windows that already exist.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        logLine(lcApp, QStringLiteral("No GPU for OpenGL here: drawing with Qt Quick's software renderer"));
    } else if (facts.rendererChosenByUser) {
        logLine(lcApp, QStringLiteral("Renderer chosen by the environment"));
    }
    return choice;
}
