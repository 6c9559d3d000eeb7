/*
 * Opens libpixvane once per process and binds its entry points into the PixvaneLib
 * function-pointer fields. get() builds the instance in a function-local static, so the first
 * caller pays for dlopen and every later caller receives the same object; bind adds each missing
 * symbol to loadError.
 */
#include "pixvane_lib.h"

#include <QByteArray>

#include <dlfcn.h>

QString PixvaneLib::libraryPath()
{
    // Reads QUORVEL_BUILD_DIR on each call; when it is unset, the path becomes
    // /bin/lib/libpixvane.so.
    return QString::fromLocal8Bit(qgetenv("QUORVEL_BUILD_DIR")) + QStringLiteral("/bin/lib/libpixvane.so");
}

namespace {
template<typename Fn>
bool bind(void *handle, const char *name, Fn &fn, QString &error)
{
    // Fn is deduced from the field, so the cast gives the symbol the field's own signature.
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn)
        error += QStringLiteral("missing %1; ").arg(QLatin1String(name));
    return fn != nullptr;
}
} // namespace

PixvaneLib &PixvaneLib::get()
{
    static PixvaneLib lib = [] {
        PixvaneLib l;
        l.handle = dlopen(libraryPath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!l.handle) {
            l.loadError = QString::fromLocal8Bit(dlerror());
            return l;
        }
        // `&=` is used instead of `&&` so that every bind runs, and loadError lists each missing
        // name, not just the first.
        bool ok = bind(l.handle, "pixvane_init", l.init, l.loadError);
        ok &= bind(l.handle, "pixvane_all_monitors", l.allMonitors, l.loadError);
        ok &= bind(l.handle, "pixvane_monitor", l.monitor, l.loadError);
        ok &= bind(l.handle, "pixvane_get_monitor_count", l.monitorCount, l.loadError);
        ok &= bind(l.handle, "pixvane_get_active_monitor_index", l.activeMonitor, l.loadError);
        ok &= bind(l.handle, "pixvane_free_result", l.freeResult, l.loadError);
        ok &= bind(l.handle, "pixvane_cleanup", l.cleanup, l.loadError);
        ok &= bind(l.handle, "pixvane_is_wayland", l.isWayland, l.loadError);
        ok &= bind(l.handle, "audio_play_wav", l.playWav, l.loadError);
        ok &= bind(l.handle, "audio_play_async", l.playAsync, l.loadError);
        // A missing function unloads the library and clears handle, so loaded() is false while
        // loadError keeps the reasons.
        if (!ok) {
            dlclose(l.handle);
            l.handle = nullptr;
        }
        return l;
    }();
    return lib;
}
