#pragma once

#include <QUrl>

#include <QCoro/QCoroTask>

class QQmlApplicationEngine;
class QWindow;

// Application-wide set-up shared by the program and the UI tests, so both run the same look:
// names, the translation and locale (installTranslation), Material style and the Roboto font. Call after the
// QGuiApplication exists and before any QML is loaded.
void configureApplication();

// The QML root (QuorvelApp) by its resource URL; Qt 6.4 cannot load it by module and type name.
QUrl quorvelAppUrl();

// Waits for the tracking engine, then loads the root into the engine and shows its window.
// False when the root did not load.
QCoro::Task<bool> startUserInterface(QQmlApplicationEngine &engine);

// Window title and icon. The tracking engine sets these itself once it exists.
void applyWindowIdentity(QWindow *window);
