#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The first route: decides from the stored session (and one settings request) whether the user
// starts on the server URL screen, the sign-in screen or the projects screen.
class SplashScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit SplashScreen(QObject *parent = nullptr);

    // Starts validateSession once without waiting for it; the view calls this when first shown.
    Q_INVOKABLE void checkSession();

    // Ends with exactly one of the three signals, unless the screen is destroyed first.
    QCoro::Task<> validateSession();

signals:
    void serverNeeded();  // no server address stored yet
    void signInNeeded();  // no key stored, or the server refused the stored one
    void sessionValid();  // the stored key was accepted

private:
    bool m_started = false;
};
