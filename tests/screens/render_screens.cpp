// Renders the start-up and sign-in screens to PNG files for a visual check
// (scripts/render-screens.sh runs it under Xvfb). Not a test: it asserts nothing.
#include "app_harness.h"
#include "http_test_server.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace {

const QString CheckPath = QStringLiteral("/quorvel/api/check_url");
const QString AuthPath = QStringLiteral("/quorvel/api/authenticate");
const QString SettingsPath = QStringLiteral("/quorvel/api/settings");

struct Scene
{
    QString name;
    std::function<void(AppHarness &, HttpTestServer &)> prepare; // before start
    QString route;
    std::function<void(AppHarness &, HttpTestServer &)> act; // on the screen
};

HttpTestServer::Reply silent()
{
    HttpTestServer::Reply reply;
    reply.neverAnswer = true;
    return reply;
}

void storeServer(AppHarness &app, HttpTestServer &server)
{
    app.setPreference(QStringLiteral("base_url"), server.baseUrl());
    app.setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
}

bool render(const Scene &scene, const QString &dir, QStringList &written)
{
    AppHarness app;
    HttpTestServer server;
    if (scene.prepare)
        scene.prepare(app, server);
    if (!app.start() || !app.waitForRoute(scene.route, 10000)) {
        qWarning("%s: did not reach %s", qPrintable(scene.name), qPrintable(scene.route));
        return false;
    }
    if (scene.act)
        scene.act(app, server);
    QTest::qWait(700); // let transitions and ripples settle
    const QString path = dir + QLatin1Char('/') + scene.name + QStringLiteral(".png");
    if (!app.window()->grabWindow().save(path))
        return false;
    written << path;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication qapp(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    QDir().mkpath(dir);

    const QList<Scene> scenes = {
        {QStringLiteral("splash"),
         [](AppHarness &app, HttpTestServer &server) {
             storeServer(app, server);
             app.setPreference(QStringLiteral("api_key"), QStringLiteral("render-only"));
             server.setReply(SettingsPath, silent());
         },
         QStringLiteral("/splash"), nullptr},
        {QStringLiteral("server-url"), nullptr, QStringLiteral("/"), nullptr},
        {QStringLiteral("server-url-error"),
         [](AppHarness &, HttpTestServer &server) { server.setReply(CheckPath, HttpTestServer::json("Not Found", 404)); },
         QStringLiteral("/"),
         [](AppHarness &app, HttpTestServer &server) {
             app.typeInto(app.item(QStringLiteral("urlFieldInput")), server.baseUrl());
             app.pressKey(Qt::Key_Return);
             server.waitForRequests(1);
         }},
        {QStringLiteral("server-url-busy"),
         [](AppHarness &, HttpTestServer &server) { server.setReply(CheckPath, silent()); },
         QStringLiteral("/"),
         [](AppHarness &app, HttpTestServer &server) {
             app.typeInto(app.item(QStringLiteral("urlFieldInput")), server.baseUrl());
             app.click(app.item(QStringLiteral("checkUrlButton")));
             server.waitForRequests(1);
         }},
        {QStringLiteral("sign-in"), storeServer, QStringLiteral("/signin"), nullptr},
        {QStringLiteral("sign-in-fields"), storeServer, QStringLiteral("/signin"),
         [](AppHarness &app, HttpTestServer &) { app.click(app.item(QStringLiteral("signInButton"))); }},
        {QStringLiteral("sign-in-error"),
         [](AppHarness &app, HttpTestServer &server) {
             storeServer(app, server);
             server.setReply(AuthPath, HttpTestServer::json(R"({"detail":"AccessError"})", 401));
         },
         QStringLiteral("/signin"),
         [](AppHarness &app, HttpTestServer &server) {
             app.typeInto(app.item(QStringLiteral("usernameFieldInput")), QStringLiteral("alice"));
             app.typeInto(app.item(QStringLiteral("passwordFieldInput")), QStringLiteral("wrong-password"));
             app.pressKey(Qt::Key_Return);
             server.waitForRequests(1);
         }},
        {QStringLiteral("sign-in-small-window"), storeServer, QStringLiteral("/signin"),
         [](AppHarness &app, HttpTestServer &) {
             app.window()->resize(420, 480); // the card scrolls
             app.click(app.item(QStringLiteral("signInButton")));
         }},
    };

    QStringList written;
    bool ok = true;
    for (const Scene &scene : scenes)
        ok = render(scene, dir, written) && ok;
    for (const QString &path : written)
        printf("%s\n", qPrintable(path));
    return ok ? 0 : 1;
}
