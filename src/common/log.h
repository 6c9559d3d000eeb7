#pragma once

#include <QLoggingCategory>
#include <QString>

// One category per area; every name starts with "quorvel.", which is how the message handler
// tells the program's own lines from Qt's. Info and above are on by default, debug is off.
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // start-up, window, QML
Q_DECLARE_LOGGING_CATEGORY(lcScreens)  // screen logic
Q_DECLARE_LOGGING_CATEGORY(lcApi)      // ApiService and the session
Q_DECLARE_LOGGING_CATEGORY(lcEngine)   // the tracking engine
Q_DECLARE_LOGGING_CATEGORY(lcQueue)    // the screenshot queue
Q_DECLARE_LOGGING_CATEGORY(lcCapture)  // native capture and the shutter sound
Q_DECLARE_LOGGING_CATEGORY(lcActivity) // input activity tracking
Q_DECLARE_LOGGING_CATEGORY(lcNotify)   // desktop notifications
Q_DECLARE_LOGGING_CATEGORY(lcPrefs)    // the preferences store
Q_DECLARE_LOGGING_CATEGORY(lcPlatform) // keyring, HTTP and the other platform layers
Q_DECLARE_LOGGING_CATEGORY(lcServer)   // quorvel-server

// Writes one progress or error line of the given area. Never pass a secret (API key, access
// token, password) in a line.
void logLine(const QLoggingCategory &category, const QString &line);
// The same for a declared category named as in qCInfo: logLine(lcApi, text).
inline void logLine(const QLoggingCategory &(*category)(), const QString &line)
{
    logLine(category(), line);
}

// A tracing line (each counted input, whole request bodies, ...): written only when the
// category's debug level is on, e.g. QT_LOGGING_RULES="quorvel.engine.debug=true".
void logDebugLine(const QLoggingCategory &category, const QString &line);
inline void logDebugLine(const QLoggingCategory &(*category)(), const QString &line)
{
    logDebugLine(category(), line);
}

// Installs the message handler that writes the program's lines to standard output, one line
// each, flushed at once; other messages (Qt's own) keep going where they went before. Called
// once at start-up by the program and by the server.
void installLogHandler();

// True for a category of ours (as opposed to Qt's).
bool isQuorvelCategory(const char *categoryName);

// The text as the one line it is written as (line breaks become spaces).
QString singleLogLine(const QString &text);
