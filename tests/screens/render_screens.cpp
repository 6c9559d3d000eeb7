// Renders every screen to PNG files for a visual check
// (scripts/render-screens.sh runs it under Xvfb once per renderer). Not a test: it asserts nothing.
// --size=WxH renders in a window of that size (in device-independent pixels; QT_SCALE_FACTOR
// multiplies the picture). --check-translated writes no pictures: it stages every screen and fails
// when a visible text carries no mark of the pseudo translation (run with LANGUAGE=en_XA), apart
// from what the user or the server wrote, or when a figure of ours is cut off.
// With --compare A B OUT it puts each of A's pictures beside B's namesake into OUT and prints the
// share of pixels that differ clearly, so the two renderers' pictures can be checked side by side.
#include "app_harness.h"
#include "screens/display_format.h"
#include "http_test_server.h"
#include "platform/login_session_watch.h"
#include "services/tracking_engine.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

struct Options
{
    QSize size;                   // the window's size, when given
    bool checkTranslated = false; // look for untranslated texts instead of taking pictures
};
Options options;

// A pause for the screen to settle. A check needs the texts, not finished animations or ticking
// clocks, so it waits less.
void settle(int ms)
{
    QTest::qWait(options.checkTranslated ? std::min(ms, 250) : ms);
}

const QString CheckPath = QStringLiteral("/quorvel/api/check_url");
const QString AuthPath = QStringLiteral("/quorvel/api/authenticate");
const QString SettingsPath = QStringLiteral("/quorvel/api/settings");
const QString ProjectsPath = QStringLiteral("/quorvel/api/projects");
const QString TasksPath = QStringLiteral("/quorvel/api/tasks");
const QString DetailsPath = QStringLiteral("/quorvel/api/task_details");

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

void signedIn(AppHarness &app, HttpTestServer &server)
{
    storeServer(app, server);
    app.setPreference(QStringLiteral("api_key"), QStringLiteral("render-only"));
    server.setReply(SettingsPath, HttpTestServer::json(
        R"({"status":1,"capture_mode":"active","screenshot_time_interval":10,"is_random_screenshot":false,"idle_threshold":5})"));
}

QByteArray projectsBody()
{
    const char *names[] = {"Website Redesign", "Mobile App", "Quarterly Reporting", "Customer Portal",
                           "Internal Tools", "Marketing Campaign Q3", "Data Warehouse Migration",
                           "Onboarding", "Security Audit", "Design System"};
    const double today[] = {2.5, 0.75, 0, 1.25, 0, 0.25, 3.0, 0, 0, 0.5};
    const double week[] = {12.4, 6.5, 3.25, 8.0, 0, 1.5, 14.75, 2.0, 0.5, 4.25};
    QByteArray projects;
    for (int i = 0; i < 10; ++i) {
        if (i)
            projects += ',';
        projects += QStringLiteral(R"({"id":%1,"name":"%2","hours_today":%3,"hours_this_week":%4})")
                        .arg(i + 1).arg(QString::fromLatin1(names[i])).arg(today[i]).arg(week[i]).toUtf8();
    }
    return R"({"status":1,"total_monthly_hours":86.5,"projects":[)" + projects + "]}";
}

QByteArray tasksBody()
{
    return R"({"status":1,"hours_today":2.5,"hours_this_week":12.25,"hours_this_month":41.5,
        "stages":[{"id":1,"name":"To Do","task_count":3,"sequence":1},{"id":2,"name":"In Progress","task_count":2,"sequence":2},
                  {"id":3,"name":"Review","task_count":2,"sequence":3},{"id":4,"name":"Done","task_count":1,"sequence":4}],
        "tasks":[{"id":11,"name":"Design landing page","hours_today":1.5,"stage_id":2,"stage_name":"In Progress"},
                 {"id":12,"name":"Implement sign-up form","hours_today":0.75,"stage_id":2,"stage_name":"In Progress"},
                 {"id":13,"name":"Write release notes","hours_today":0,"stage_id":1,"stage_name":"To Do"},
                 {"id":14,"name":"Accessibility review","hours_today":0.25,"stage_id":3,"stage_name":"Review"},
                 {"id":15,"name":"Performance budget","hours_today":0,"stage_id":1,"stage_name":"To Do"},
                 {"id":16,"name":"Update brand colours","hours_today":0,"stage_id":3,"stage_name":"Review"},
                 {"id":17,"name":"Translate onboarding copy","hours_today":0,"stage_id":1,"stage_name":"To Do"},
                 {"id":18,"name":"Launch checklist","hours_today":0,"stage_id":4,"stage_name":"Done"}]})";
}

QByteArray detailsBody()
{
    return R"({"status":1,"data":{"time_spent_today":95,"time_spent_weekly":610,"description":"Hero section and pricing table"}})";
}

QVariantMap project()
{
    return {{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("Website Redesign")}};
}

QVariantMap taskArgs(int id = 11, const QString &name = QStringLiteral("Design landing page"))
{
    return {{QStringLiteral("task"), QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}}},
            {QStringLiteral("project"), project()}};
}

// Signed in with every list answered: the whole road is open.
void workData(AppHarness &app, HttpTestServer &server)
{
    signedIn(app, server);
    server.setReply(ProjectsPath, HttpTestServer::json(projectsBody()));
    server.setReply(TasksPath, HttpTestServer::json(tasksBody()));
    server.setReply(DetailsPath, HttpTestServer::json(detailsBody()));
}

bool go(AppHarness &app, const QString &route, const QVariant &args = {})
{
    return app.pushRoute(route, args) && app.waitForRoute(route, 5000);
}

// Starts a session on the task detail screen of task 11, then leaves the screen.
void startSession(AppHarness &app)
{
    go(app, QStringLiteral("/task-detail"), taskArgs());
    QTest::qWaitFor([&] { return app.item(QStringLiteral("toggleButton")) && app.item(QStringLiteral("toggleButton"))->isVisible(); }, 5000);
    app.click(app.item(QStringLiteral("toggleButton")));
    QTest::qWaitFor([&] { return app.screenBackend()->property("isRunning").toBool(); }, 5000);
    settle(2200); // the clocks tick
}

// The screen locks: a running session pauses as for idleness.
void lockScreen()
{
    emit LoginSessionWatch::instance().lockedChanged(true);
    emit LoginSessionWatch::instance().lockedChanged(false);
    settle(1200);
}

void clickWhenShown(AppHarness &app, const QString &name)
{
    QTest::qWaitFor([&] { return app.item(name) && app.item(name)->isVisible(); }, 5000);
    if (QQuickItem *item = app.item(name))
        app.click(item);
}

// An item by name in the visual tree: list rows have no QObject parent for findChild to follow.
QQuickItem *shownItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = shownItem(child, name))
            return found;
    return nullptr;
}

void openDialog(AppHarness &app, const QString &name)
{
    QObject *dialog = app.window()->findChild<QObject *>(name);
    if (dialog)
        QMetaObject::invokeMethod(dialog, "open");
}

// Presses Tab until the named item (or a row inside it) holds the keyboard focus, then the
// given keys: what a keyboard user sees, focus ring included.
void keyboardTo(AppHarness &app, const QString &name, const QList<Qt::Key> &then = {})
{
    QTest::qWaitFor([&] { return app.item(name) && app.item(name)->isVisible(); }, 5000);
    QQuickItem *target = app.item(name);
    app.window()->requestActivate();
    QTest::qWaitForWindowActive(app.window());
    auto reached = [&] {
        for (QQuickItem *item = app.window()->activeFocusItem(); item; item = item->parentItem())
            if (item == target)
                return true;
        return false;
    };
    for (int i = 0; target && i < 40 && !reached(); ++i)
        app.pressKey(Qt::Key_Tab);
    for (const Qt::Key key : then)
        app.pressKey(key);
}

// What the user typed or the server sent: shown as it is, in no language of ours. So are the
// program's name, version and support address.
QStringList userTexts()
{
    QStringList texts{QStringLiteral("Quorvel"), QStringLiteral("v1.0"), QStringLiteral("support@quorvel.app"),
                      QStringLiteral("Project is archived")};
    const auto names = [&](const QByteArray &body, const QString &list) {
        for (const QJsonValue &record : QJsonDocument::fromJson(body).object().value(list).toArray())
            texts << record.toObject().value(QStringLiteral("name")).toString();
    };
    names(projectsBody(), QStringLiteral("projects"));
    names(tasksBody(), QStringLiteral("tasks"));
    names(tasksBody(), QStringLiteral("stages"));
    texts << QJsonDocument::fromJson(detailsBody()).object().value(QStringLiteral("data")).toObject()
                 .value(QStringLiteral("description")).toString();
    // Longest first, so a name is taken away whole before a shorter one inside it.
    std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return texts;
}

// The initials the screens make of those names fill a whole text.
bool isInitials(const QString &text)
{
    static const QStringList names = userTexts();
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
        return text == DisplayFormat::projectInitials(name) || text == DisplayFormat::taskInitial(name);
    });
}

// What is left of a text once translated pieces ("[!! … !!]", innermost first, as texts fill in
// others), markup and the user's own texts are taken away; letters left over escaped translation.
QString untranslatedPart(QString text)
{
    static const QRegularExpression marked(QStringLiteral(R"(\[!! (?:(?!\[!! ).)*? !!\])"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression markup(QStringLiteral("<[^>]*>|&[#\\w]+;"));
    static const QStringList user = userTexts();
    if (isInitials(text))
        return {};
    for (qsizetype before = -1; before != text.size();) {
        before = text.size();
        text.remove(marked);
    }
    text.remove(markup);
    for (const QString &own : user)
        text.remove(own);
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); }) ? text.trimmed() : QString();
}

QString placeOf(const QQuickItem *item)
{
    QStringList names;
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            names.prepend(at->objectName());
    }
    return names.join(QLatin1Char('/'));
}

// Every text the window shows: Text items (labels, buttons, placeholders) and read-only text areas.
void visibleTexts(QQuickItem *item, QList<QPair<QQuickItem *, QString>> &texts)
{
    if (!item->isVisible() || qFuzzyIsNull(item->opacity()))
        return;
    if (item->inherits("QQuickText") || (item->inherits("QQuickTextEdit") && item->property("readOnly").toBool()))
        texts.append({item, item->property("text").toString()});
    for (QQuickItem *child : item->childItems())
        visibleTexts(child, texts);
}

int markedTexts = 0;

// A figure of ours (a clock, hours, a count) that the window cuts: elided, or reaching past the
// window's sides or a clipping item around it that does not scroll.
bool figureCut(QQuickItem *item, const QString &text)
{
    static const QStringList user = userTexts();
    QString own = text;
    for (const QString &name : user)
        own.remove(name);
    if (std::none_of(own.cbegin(), own.cend(), [](QChar c) { return c.isDigit(); }))
        return false;
    if (item->property("truncated").toBool())
        return true;
    const QRectF shown = item->mapRectToScene(item->boundingRect());
    QRectF room(0, 0, item->window()->width(), item->window()->height());
    for (QQuickItem *around = item->parentItem(); around; around = around->parentItem()) {
        if (around->inherits("QQuickFlickable"))
            return false; // scrolled out of sight, not cut
        if (around->clip())
            room &= around->mapRectToScene(around->boundingRect());
    }
    return shown.left() < room.left() - 0.5 || shown.right() > room.right() + 0.5;
}

bool checkTranslated(const QString &scene, QQuickItem *root)
{
    QList<QPair<QQuickItem *, QString>> texts;
    visibleTexts(root, texts);
    bool clean = true;
    for (const auto &[item, text] : texts) {
        if (figureCut(item, text)) {
            printf("%s: the figure in \"%s\" is cut (%s)\n", qPrintable(scene), qPrintable(text), qPrintable(placeOf(item)));
            clean = false;
        }
        markedTexts += text.contains(QStringLiteral("[!! "));
        const QString escaped = untranslatedPart(text);
        if (escaped.isEmpty())
            continue;
        printf("%s: untranslated \"%s\" in \"%s\" (%s)\n", qPrintable(scene), qPrintable(escaped), qPrintable(text),
               qPrintable(placeOf(item)));
        clean = false;
    }
    return clean;
}

bool render(const Scene &scene, const QString &dir, QStringList &written)
{
    // The tracking engine lives for the whole process: every scene starts with no session.
    if (TrackingEngine::instance()->isTimerRunning())
        awaitTask(TrackingEngine::instance()->stopTimer());
    AppHarness app;
    HttpTestServer server;
    if (scene.prepare)
        scene.prepare(app, server);
    if (!app.start() || !app.waitForRoute(scene.route, 10000)) {
        qWarning("%s: did not reach %s", qPrintable(scene.name), qPrintable(scene.route));
        return false;
    }
    if (options.size.isValid())
        app.window()->resize(options.size);
    if (scene.act)
        scene.act(app, server);
    settle(700); // let transitions and ripples settle
    if (options.checkTranslated)
        return checkTranslated(scene.name, app.window()->contentItem());
    const QString path = dir + QLatin1Char('/') + scene.name + QStringLiteral(".png");
    if (!app.window()->grabWindow().save(path))
        return false;
    written << path;
    return true;
}

// Pixels whose colour differs by more than antialiasing does, per thousand.
int differingPerMille(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 1000;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *rowA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rowB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int delta = std::max({std::abs(qRed(rowA[x]) - qRed(rowB[x])), std::abs(qGreen(rowA[x]) - qGreen(rowB[x])),
                                        std::abs(qBlue(rowA[x]) - qBlue(rowB[x]))});
            differing += delta > 48;
        }
    }
    return int(differing * 1000 / (qint64(a.width()) * a.height()));
}

int compare(const QString &dirA, const QString &dirB, const QString &out)
{
    QDir().mkpath(out);
    for (const QString &name : QDir(dirA).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        const QImage a = QImage(dirA + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32);
        const QImage b = QImage(dirB + QLatin1Char('/') + name).convertToFormat(QImage::Format_RGB32);
        QImage both(a.width() + 8 + b.width(), std::max(a.height(), b.height()), QImage::Format_RGB32);
        both.fill(Qt::magenta);
        QPainter painter(&both);
        painter.drawImage(0, 0, a);
        painter.drawImage(a.width() + 8, 0, b);
        painter.end();
        both.save(out + QLatin1Char('/') + name);
        const int perMille = differingPerMille(a, b);
        printf("%-40s %d.%d %% of pixels differ\n", qPrintable(name), perMille / 10, perMille % 10);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A home of the run's own: the tracking engine outlives each scene's private home and opens
    // its outbox once a frame is drawn, which may be after a scene gave its home back.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QGuiApplication qapp(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--compare") == 0)
        return compare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    QStringList arguments = QCoreApplication::arguments().mid(1);
    for (auto it = arguments.begin(); it != arguments.end();) {
        if (*it == QLatin1String("--check-translated")) {
            options.checkTranslated = true;
        } else if (it->startsWith(QLatin1String("--size="))) {
            const QStringList wh = it->mid(7).split(QLatin1Char('x'));
            options.size = wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
        } else {
            ++it;
            continue;
        }
        it = arguments.erase(it);
    }
    const QString dir = arguments.value(0, QStringLiteral("screens"));
    if (!options.checkTranslated)
        QDir().mkpath(dir);

    const QList<Scene> scenes = {
        {QStringLiteral("splash"),
         [](AppHarness &app, HttpTestServer &server) {
             storeServer(app, server);
             app.setPreference(QStringLiteral("api_key"), QStringLiteral("render-only"));
             // The engine's own fetch at start is answered (the window waits for it); the
             // splash's session check then waits.
             if (!TrackingEngine::instance()->settingsCache().hasSettings())
                 server.enqueueReply(SettingsPath, HttpTestServer::json(R"({"status":1,"screenshot_time_interval":10})"));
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
        {QStringLiteral("server-url-tls"), nullptr, QStringLiteral("/"),
         [](AppHarness &app, HttpTestServer &server) {
             // A plain-http server typed without scheme: tried over https, the failure says so.
             app.typeInto(app.item(QStringLiteral("urlFieldInput")), QStringLiteral("127.0.0.1:%1").arg(server.port()));
             app.pressKey(Qt::Key_Return);
             settle(800);
         }},
        {QStringLiteral("shortcut-help"), nullptr, QStringLiteral("/"),
         [](AppHarness &app, HttpTestServer &) {
             // Opened directly: the render window need not hold the keyboard focus.
             QMetaObject::invokeMethod(app.window()->findChild<QObject *>(QStringLiteral("shortcutHelp")), "open");
             settle(400);
         }},
        {QStringLiteral("server-url-user-info"), nullptr, QStringLiteral("/"),
         [](AppHarness &app, HttpTestServer &) {
             app.typeInto(app.item(QStringLiteral("urlFieldInput")), QStringLiteral("https://ann:s3cret@tracker.example.org"));
             app.pressKey(Qt::Key_Return);
         }},
        {QStringLiteral("server-url-busy"),
         [](AppHarness &, HttpTestServer &server) { server.setReply(CheckPath, silent()); },
         QStringLiteral("/"),
         [](AppHarness &app, HttpTestServer &server) {
             app.typeInto(app.item(QStringLiteral("urlFieldInput")), server.baseUrl());
             app.click(app.item(QStringLiteral("checkUrlButton")));
             server.waitForRequests(1);
         }},
        {QStringLiteral("server-url-keyboard"), nullptr, QStringLiteral("/"),
         [](AppHarness &app, HttpTestServer &) { keyboardTo(app, QStringLiteral("checkUrlButton")); }},
        {QStringLiteral("sign-in"), storeServer, QStringLiteral("/signin"), nullptr},
        {QStringLiteral("sign-in-keyboard"), storeServer, QStringLiteral("/signin"),
         [](AppHarness &app, HttpTestServer &) {
             app.typeText(QStringLiteral("alice"));
             keyboardTo(app, QStringLiteral("passwordVisibilityButton"));
         }},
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
        {QStringLiteral("projects"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, HttpTestServer::json(projectsBody()));
         },
         QStringLiteral("/projects"), nullptr},
        {QStringLiteral("projects-search"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, HttpTestServer::json(projectsBody()));
         },
         QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             settle(300);
             app.typeInto(app.item(QStringLiteral("searchField")), QStringLiteral("re"));
         }},
        {QStringLiteral("projects-keyboard"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, HttpTestServer::json(projectsBody()));
         },
         QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) { keyboardTo(app, QStringLiteral("projectList"), {Qt::Key_Down, Qt::Key_Down}); }},
        {QStringLiteral("projects-logout-keyboard"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, HttpTestServer::json(projectsBody()));
         },
         QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             keyboardTo(app, QStringLiteral("logoutButton"), {Qt::Key_Space});
             settle(400);
             app.pressKey(Qt::Key_Tab);
         }},
        {QStringLiteral("projects-loading"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, silent());
         },
         QStringLiteral("/projects"), nullptr},
        {QStringLiteral("projects-empty"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, HttpTestServer::json(R"({"status":1,"projects":[]})"));
         },
         QStringLiteral("/projects"), nullptr},
        {QStringLiteral("projects-error"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, HttpTestServer::json("bad gateway", 502));
         },
         QStringLiteral("/projects"), nullptr},
        {QStringLiteral("projects-logout-dialog"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, HttpTestServer::json(projectsBody()));
         },
         QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) { app.click(app.item(QStringLiteral("logoutButton"))); }},
        {QStringLiteral("projects-exit-dialog"),
         [](AppHarness &app, HttpTestServer &server) {
             signedIn(app, server);
             server.setReply(ProjectsPath, HttpTestServer::json(projectsBody()));
         },
         QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) { app.click(app.item(QStringLiteral("exitButton"))); }},
        {QStringLiteral("tasks"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) { go(app, QStringLiteral("/tasks"), project()); }},
        {QStringLiteral("tasks-stage-selected"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             go(app, QStringLiteral("/tasks"), project());
             const auto chip = [&] { return shownItem(app.item(QStringLiteral("stageStrip")), QStringLiteral("stageChip2")); };
             (void)QTest::qWaitFor([&] { return chip() && chip()->isVisible(); }, 5000);
             settle(500); // the page has slid in: the chip is where the click goes
             // In a narrow window the chip lies beyond the strip's edge: scroll it in first.
             QMetaObject::invokeMethod(app.item(QStringLiteral("stageStrip")), "positionViewAtIndex", Q_ARG(int, 2), Q_ARG(int, 4 /* Contain */));
             settle(100);
             if (chip())
                 app.click(chip());
         }},
        {QStringLiteral("tasks-keyboard"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             go(app, QStringLiteral("/tasks"), project());
             keyboardTo(app, QStringLiteral("taskList"), {Qt::Key_End});
         }},
        {QStringLiteral("tasks-stages-narrow"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             app.window()->resize(480, 720); // the chips do not fit: a scroll bar under them
             go(app, QStringLiteral("/tasks"), project());
             keyboardTo(app, QStringLiteral("stageStrip"), {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right});
         }},
        {QStringLiteral("tasks-search-empty"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             go(app, QStringLiteral("/tasks"), project());
             QTest::qWaitFor([&] { return app.item(QStringLiteral("searchField")) && app.item(QStringLiteral("searchField"))->isVisible(); }, 5000);
             app.typeInto(app.item(QStringLiteral("searchField")), QStringLiteral("zzz"));
         }},
        {QStringLiteral("tasks-loading"),
         [](AppHarness &app, HttpTestServer &server) {
             workData(app, server);
             server.setReply(TasksPath, silent());
         },
         QStringLiteral("/projects"), [](AppHarness &app, HttpTestServer &) { go(app, QStringLiteral("/tasks"), project()); }},
        {QStringLiteral("tasks-empty"),
         [](AppHarness &app, HttpTestServer &server) {
             workData(app, server);
             server.setReply(TasksPath, HttpTestServer::json(R"({"status":1,"tasks":[],"stages":[]})"));
         },
         QStringLiteral("/projects"), [](AppHarness &app, HttpTestServer &) { go(app, QStringLiteral("/tasks"), project()); }},
        {QStringLiteral("tasks-error"),
         [](AppHarness &app, HttpTestServer &server) {
             workData(app, server);
             server.setReply(TasksPath, HttpTestServer::json(R"({"status":0,"message":"Project is archived"})"));
         },
         QStringLiteral("/projects"), [](AppHarness &app, HttpTestServer &) { go(app, QStringLiteral("/tasks"), project()); }},
        {QStringLiteral("task-detail"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) { go(app, QStringLiteral("/task-detail"), taskArgs()); }},
        {QStringLiteral("task-detail-keyboard"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             go(app, QStringLiteral("/task-detail"), taskArgs());
             keyboardTo(app, QStringLiteral("toggleButton"));
         }},
        {QStringLiteral("task-detail-running"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) { startSession(app); }},
        {QStringLiteral("task-detail-switch-dialog"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             startSession(app);
             app.popRoute();
             go(app, QStringLiteral("/task-detail"), taskArgs(13, QStringLiteral("Write release notes")));
             clickWhenShown(app, QStringLiteral("toggleButton"));
         }},
        {QStringLiteral("task-detail-screenshots-dialog"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             go(app, QStringLiteral("/task-detail"), taskArgs());
             openDialog(app, QStringLiteral("screenshotsDialog"));
         }},
        {QStringLiteral("task-detail-error"),
         [](AppHarness &app, HttpTestServer &server) {
             workData(app, server);
             server.setReply(DetailsPath, HttpTestServer::json("gateway timeout", 504));
         },
         QStringLiteral("/projects"), [](AppHarness &app, HttpTestServer &) { go(app, QStringLiteral("/task-detail"), taskArgs()); }},
        {QStringLiteral("projects-running"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             startSession(app);
             app.popRoute();
             app.waitForRoute(QStringLiteral("/projects"));
             settle(1200);
         }},
        {QStringLiteral("tasks-running"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             startSession(app);
             app.popRoute();
             go(app, QStringLiteral("/tasks"), project());
             settle(1200);
         }},
        {QStringLiteral("projects-paused"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             startSession(app);
             app.popRoute();
             app.waitForRoute(QStringLiteral("/projects"));
             lockScreen();
         }},
        {QStringLiteral("tasks-paused"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             startSession(app);
             app.popRoute();
             go(app, QStringLiteral("/tasks"), project());
             lockScreen();
         }},
        {QStringLiteral("task-detail-paused-offline"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &server) {
             startSession(app);
             lockScreen();
             app.popRoute();
             server.setReply(DetailsPath, HttpTestServer::json("gateway timeout", 504));
             go(app, QStringLiteral("/task-detail"), taskArgs());
         }},
        {QStringLiteral("projects-exit-running"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             startSession(app);
             app.popRoute();
             app.waitForRoute(QStringLiteral("/projects"));
             openDialog(app, QStringLiteral("exitDialog"));
         }},
        {QStringLiteral("settings-paused"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             startSession(app);
             app.popRoute();
             go(app, QStringLiteral("/settings"));
             lockScreen();
         }},
        {QStringLiteral("settings"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) { go(app, QStringLiteral("/settings")); }},
        {QStringLiteral("settings-keyboard"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             go(app, QStringLiteral("/settings"));
             keyboardTo(app, QStringLiteral("silentModeToggleSwitch"));
         }},
        {QStringLiteral("settings-random-offline"),
         [](AppHarness &app, HttpTestServer &server) {
             workData(app, server);
             app.setPreference(QStringLiteral("capture_mode"), QStringLiteral("individual"));
             app.setPreference(QStringLiteral("is_random_screenshot"), true);
             app.setPreference(QStringLiteral("idle_threshold"), 0);
         },
         QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &server) {
             server.setReply(SettingsPath, HttpTestServer::json(R"({"status":1,"capture_mode":7})"));
             go(app, QStringLiteral("/settings"));
         }},
        {QStringLiteral("settings-error"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &server) {
             server.setReply(SettingsPath, HttpTestServer::json("unavailable", 503));
             go(app, QStringLiteral("/settings"));
         }},
        {QStringLiteral("settings-enable-dialog"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             go(app, QStringLiteral("/settings"));
             settle(300);
             openDialog(app, QStringLiteral("enableConfirmDialog"));
         }},
        {QStringLiteral("settings-instructions-dialog"), workData, QStringLiteral("/projects"),
         [](AppHarness &app, HttpTestServer &) {
             go(app, QStringLiteral("/settings"));
             settle(300);
             openDialog(app, QStringLiteral("instructionsDialog"));
         }},
    };

    QStringList written;
    bool ok = true;
    // Optional name filters: render only the scenes whose name contains one of them.
    const QStringList only = arguments.mid(1);
    for (const Scene &scene : scenes) {
        if (!only.isEmpty() && std::none_of(only.cbegin(), only.cend(), [&](const QString &f) { return scene.name.contains(f); }))
            continue;
        ok = render(scene, dir, written) && ok;
    }
    for (const QString &path : written)
        printf("%s\n", qPrintable(path));
    if (options.checkTranslated && markedTexts == 0) {
        printf("No text carries the pseudo translation's mark: is it loaded (LANGUAGE=en_XA)?\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
