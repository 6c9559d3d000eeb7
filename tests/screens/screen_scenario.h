#pragma once

#include "app_harness.h"
#include "http_test_server.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// A signed-in user on a scripted server: the session is stored and the start-up check passes,
// so the app opens on the projects screen.
inline void signIn(AppHarness &app, HttpTestServer &server)
{
    app.setPreference(QStringLiteral("base_url"), server.baseUrl());
    app.setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
    app.setPreference(QStringLiteral("api_key"), QStringLiteral("test-key"));
    server.setReply(QStringLiteral("/quorvel/api/settings"),
                    HttpTestServer::json(R"({"status":1,"capture_mode":"active","screenshot_time_interval":5,"is_random_screenshot":false,"idle_threshold":5})"));
}

// Starts the app signed in with no projects assigned: it opens on the projects screen, from
// where a test pushes the screen it drives.
inline bool startOnProjects(AppHarness &app, HttpTestServer &server)
{
    signIn(app, server);
    server.setReply(QStringLiteral("/quorvel/api/projects"), HttpTestServer::json(R"({"status":1,"projects":[]})"));
    return app.start() && app.waitForRoute(QStringLiteral("/projects"));
}

inline bool visible(AppHarness &app, const QString &name)
{
    QQuickItem *item = app.item(name);
    return item && item->isVisible();
}

inline bool waitVisible(AppHarness &app, const QString &name, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return visible(app, name); }, timeoutMs);
}

inline QString textOf(AppHarness &app, const QString &name)
{
    QQuickItem *item = app.item(name);
    return item ? item->property("text").toString() : QString();
}
