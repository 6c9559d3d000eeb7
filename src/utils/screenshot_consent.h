#pragma once

#include <QProcessEnvironment>

#include <QCoro/QCoroTask>

// GNOME on Wayland lets Quorvel take screenshots only once the worker has allowed it in the
// desktop's own question ("Allow Applications to Take Screenshots?"), which comes with the first
// request and only while the asking window has focus. So Quorvel explains first, in its own
// dialog, then makes that first request from its window. The answer is the desktop's to keep
// (its permission store); nothing is stored here.
class ScreenshotConsent
{
public:
    ScreenshotConsent() = delete;

    // True on GNOME on Wayland while the desktop has no answer stored for Quorvel.
    static QCoro::Task<bool> needsAsking(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The first request, which brings the desktop's question; true when a picture came back.
    static QCoro::Task<bool> askDesktop();
};
