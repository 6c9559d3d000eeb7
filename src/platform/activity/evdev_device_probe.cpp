#include "platform/activity/evdev_device_probe.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

EvdevDevice EvdevDevice::open(const QString &path)
{
    EvdevDevice device;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        device.error = errno;
        return device;
    }
    libevdev *dev = nullptr;
    if (const int rc = libevdev_new_from_fd(fd, &dev); rc < 0) {
        device.error = -rc; // not an evdev device
        ::close(fd);
        return device;
    }
    const bool keyboard = libevdev_has_event_code(dev, EV_KEY, KEY_A)
        && libevdev_has_event_code(dev, EV_KEY, KEY_Z) && libevdev_has_event_code(dev, EV_KEY, KEY_SPACE);
    const bool relative = libevdev_has_event_code(dev, EV_REL, REL_X) && libevdev_has_event_code(dev, EV_REL, REL_Y);
    const bool absolute = libevdev_has_event_code(dev, EV_ABS, ABS_X) && libevdev_has_event_code(dev, EV_ABS, ABS_Y)
        && (libevdev_has_event_code(dev, EV_KEY, BTN_LEFT) || libevdev_has_event_code(dev, EV_KEY, BTN_TOUCH));
    const bool pointer = relative || absolute;
    device.name = QString::fromUtf8(libevdev_get_name(dev));
    libevdev_free(dev);
    if (!keyboard && !pointer) {
        ::close(fd);
        return device;
    }
    device.fd = fd;
    device.kind = keyboard && pointer ? Kind::KeyboardAndPointer : keyboard ? Kind::Keyboard : Kind::Pointer;
    return device;
}
