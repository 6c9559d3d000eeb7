#pragma once

#include "platform/activity/activity_backend.h"

#include <QObject>
#include <QProcessEnvironment>

#include <memory>

// Which way of watching input system-wide this desktop session gets: X11 on an X11 session;
// evdev on a Wayland session, also when the program itself runs through the compositor's X11
// server (there X11 only sees input to X11 windows); none elsewhere.
class ActivityBackendChoice
{
public:
    enum class Kind { None, X11, Wayland };

    static Kind choose(const QString &platformName, const QProcessEnvironment &environment);
    static std::unique_ptr<ActivityBackend> create(Kind kind);
    // The backend for the platform the program runs on, owned by parent; none where nothing can
    // watch input system-wide.
    static ActivityBackend *forThisSession(QObject *parent);
};
