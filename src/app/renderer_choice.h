#pragma once

#include <QString>

// Which scene graph renderer the window uses. Qt's default is OpenGL; where OpenGL would only be
// Mesa's software rasteriser (no GPU, a virtual X server, a remote display) Qt Quick's own
// software renderer draws the same window for a third of the memory and a fraction of the CPU.

// What the start-up knows about the machine's graphics, gathered cheaply (no OpenGL is loaded).
struct GraphicsFacts
{
    QString platform;                  // the Qt platform plugin: "xcb", "wayland", "offscreen", ...
    bool rendererChosenByUser = false; // QT_QUICK_BACKEND, QMLSCENE_DEVICE or QSG_RHI_BACKEND is set
    bool softwareGlForced = false;     // LIBGL_ALWAYS_SOFTWARE, or GALLIUM_DRIVER names a rasteriser
    bool gpuDeviceUsable = false;      // a DRM render node or NVIDIA's control device we may open
    bool displayRendersDirect = false; // X11: a local server offering DRI3, DRI2 or NVIDIA's GLX
};

enum class SceneRenderer {
    QtDefault, // leave the choice to Qt (OpenGL through the GPU, or what the user asked for)
    Software,  // Qt Quick's software renderer
};

SceneRenderer chooseSceneRenderer(const GraphicsFacts &facts);

// The facts of this process; call after the QGuiApplication exists.
GraphicsFacts probeGraphics();

// Probes, chooses and, for Software, tells Qt Quick before the first window exists. Logs the choice.
SceneRenderer applySceneRendererChoice();
