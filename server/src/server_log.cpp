/*
 * Writes one line under the server log category: directly when on the application's thread or when
 * no application exists, otherwise queued to that thread's event loop.
 */
#include "server_log.h"

#include "common/log.h"

#include <QCoreApplication>
#include <QThread>

void serverLog(const QString &line)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        logLine(lcServer, line);
        return;
    }
    // The line is captured by value because it must outlive the caller.
    QMetaObject::invokeMethod(app, [line] { logLine(lcServer, line); }, Qt::QueuedConnection);
}
