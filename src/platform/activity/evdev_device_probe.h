#pragma once

#include <QString>

// Opens one evdev node read-only (never grabbed) and tells from its capabilities whether it
// is a keyboard or a pointer; anything else is closed again.
struct EvdevDevice
{
    enum class Kind { None, Keyboard, Pointer, KeyboardAndPointer };

    int fd = -1;            // open, non-blocking, owned by the caller; -1 unless a keyboard/pointer
    Kind kind = Kind::None;
    int error = 0;          // errno of a failed open (EACCES: not allowed to read input devices)
    QString name;           // the device's own name, for log lines

    static EvdevDevice open(const QString &path);
};
