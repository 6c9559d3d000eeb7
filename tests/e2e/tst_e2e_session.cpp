// A whole client session through ApiService against the real quorvel-server program: server
// check, sign-in, work data, uploads with real PNG images, settings changes made by an
// administrator, and sign-out revoking the key on the server.
#include "http_test_server.h"
#include "organisation_seed.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "server_process.h"
#include "services/api_service.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Name of the database the server process is started with; the server check and every sign-in are
// expected to report or use exactly this name.
const QString kDatabase = QStringLiteral("harbour_ops");
// Message expected from every call made with a key the server has revoked, as opposed to the
// generic refusal messages of the individual calls.
const QString kExpired = QStringLiteral("Authentication expired. Please login again.");

// Waits for an untyped call and returns its map, so a test can read fields without caring whether
// the task finished.
QVariantMap result(QCoro::Task<QVariantMap> task)
{
    const auto r = awaitTask(std::move(task), 20000);
    // When awaitTask gives no value within its limit, the map carries timeout=true instead, so
    // later comparisons fail on a visible key rather than on an empty map.
    return r.value_or(QVariantMap{{QStringLiteral("timeout"), true}});
}

// A typed call's result in its log form: {success, data} or {success, message}.
template <typename T>
QVariantMap result(QCoro::Task<ApiResult<T>> task)
{
    const auto r = awaitTask(std::move(task), 20000);
    return r ? r->logObject().toVariantMap() : QVariantMap{{QStringLiteral("timeout"), true}};
}

// A session value as text; "<none>" when absent.
QString text(QCoro::Task<std::optional<QString>> task)
{
    const auto r = awaitTask(std::move(task));
    return r ? r->value_or(QStringLiteral("<none>")) : QStringLiteral("<timeout>");
}

// Reads the API key the client currently has stored; returns kNone after a refused sign-in, a
// logout or an expired session.
QString storedKey()
{
    return text(ApiService::getApiKey());
}

const QString kNone = QStringLiteral("<none>");

// Tells integral numbers from fractional ones, so the tests can require ids and counts to arrive
// as integers and not as doubles.
bool isInteger(const QVariant &v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
}

bool isNumber(const QVariant &v)
{
    return isInteger(v) || v.typeId() == QMetaType::Double;
}

// Builds a failure text such as "5 (double)", so a type mismatch shows the value and the type it
// actually had.
QString describe(const QVariant &v)
{
    return QStringLiteral("%1 (%2)").arg(v.toString(), QString::fromLatin1(v.typeName()));
}

// The value expression is stringified into the message, so a failure names which field had the
// wrong type.
#define VERIFY_TYPE(value, check) QVERIFY2(check(value), qPrintable(QStringLiteral(#value " is ") + describe(value)))

// A screenshot-like picture with detail in it, so a re-encoding or a crop would show.
QImage picture(QColor background)
{
    // The size is checked again on the server side (640×400), so it must match the QSize used in
    // the upload test.
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    p.setPen(Qt::white);
    // Forty crossing lines, starting at x = 0, 16, …, 624, spread detail over the whole picture,
    // so lossy re-encoding would change pixels.
    for (int i = 0; i < 40; ++i)
        p.drawLine(i * 16, 0, 639 - i * 16, 399);
    // A yellow square fills the bottom-right corner (600..639, 360..399), so any crop or resize
    // loses it and the pixel comparison fails.
    p.fillRect(QRect(600, 360, 40, 40), Qt::yellow);
    return image;
}

QString pngBase64(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The return value of save is not checked; an empty buffer would give an empty string, which
    // the server-side comparison would then reject.
    image.save(&buffer, "PNG");
    // Base64 output is plain ASCII, so Latin-1 conversion loses nothing.
    return QString::fromLatin1(bytes.toBase64());
}

// Builds one upload body; timesheetId 0 means the task has no open timesheet yet, and the server
// answers with the id to use from then on.
ScreenshotUpload upload(qint64 taskId, qint64 timesheetId, qint64 spentMins, qint64 captured, QStringList images)
{
    ScreenshotUpload u;
    u.taskId = taskId;
    u.timesheetId = timesheetId;
    u.totalSpentMins = spentMins;
    for (const QString &image : images)
        u.screenshotImages.append(image.toUtf8());
    u.timeCaptured = captured;
    // Fixed activity counts, so the server's totals over two uploads can be checked exactly
    // (120+120 = 240 keystrokes, 14+14 = 28 clicks, 5300+5300 = 10600 px).
    u.keystrokeCount = 120;
    u.mouseClickCount = 14;
    u.mouseMovementPixels = 5300;
    u.activeApp = QStringLiteral("chart-editor");
    u.activeWindowTitle = QStringLiteral("Quay soundings – chart-editor");
    u.idleTimeSeconds = 20;
    u.activeTimeSeconds = 280;
    // The description follows the same rule as the timesheet id: the first upload of a session
    // starts the timer, later ones report tracked activity.
    u.description = timesheetId == 0 ? QStringLiteral("Timer started") : QStringLiteral("Activity tracked");
    return u;
}

} // namespace

// QtTest runs these slots in the order they are declared, and each depends on the ones before it:
// sign-in sets key, the upload test sets timesheet and firstImage, and logout leaves the revoked
// key that the last test reuses.
class TestE2eSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverCheckGivesTheDatabase();
    void baseUrlWithTrailingSlash();
    void refusedSignIn_data();
    void refusedSignIn();
    void signInStoresTheKey();
    void workDataHasTheFieldsTheClientReads();
    void uploadsOpenATimesheetAndTrackTime();
    void uploadRefusedByTheServer_data();
    void uploadRefusedByTheServer();
    void settingsChangedByAnAdministratorChangeTheHash();
    void logoutRevokesTheKey();
    void revokedKeyIsRefusedByEveryCall_data();
    void revokedKeyIsRefusedByEveryCall();

private:
    // Returns the inner detail map of a task, or an empty map when the call fails.
    QVariantMap taskDetails(qint64 taskId);

    // Holds HOME, the XDG directories and the server's data; QTemporaryDir removes it when the
    // test object is destroyed.
    QTemporaryDir home;
    // Created only after the environment has been redirected, so the server's data and the
    // client's preferences both live inside home.
    std::unique_ptr<ServerProcess> server;
    // Seeded data (login, password, project, task and stage ids) that the tests compare the
    // server's answers against.
    OrganisationSeed org;
    // Collects client log lines for the whole run, so cleanupTestCase can search them for secrets.
    std::unique_ptr<LogCapture> log;
    QString key;          // the access token the server issued
    qint64 timesheet = 0; // learnt from the first upload
    // A valid PNG upload, kept so the refused-upload and revoked-key tests vary only the task, the
    // timesheet or the key.
    QString firstImage;
};

void TestE2eSession::initTestCase()
{
    QVERIFY(home.isValid());
    // Redirecting HOME and the XDG paths keeps the preferences store away from the real user's
    // configuration.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("share"))));
    // The store must re-read its location after the environment change, or it would keep using the
    // paths it found at start-up.
    PreferencesStore::instance().reload();
    // Created before any call, so every client log line of the session is captured.
    log = std::make_unique<LogCapture>();

    server = std::make_unique<ServerProcess>(home.filePath(QStringLiteral("server-data")), kDatabase);
    QString error;
    // The organisation is seeded before the server starts, so the server sees it from its first
    // request.
    QVERIFY2(org.create(*server, &error), qPrintable(error));
    QVERIFY2(server->start(&error), qPrintable(error));
}

void TestE2eSession::cleanupTestCase()
{
    // Stopping the server first makes its output complete before it is searched.
    if (server)
        server->stop();
    // Neither side ever logs the password or the key.
    QVERIFY(!key.isEmpty());
    const QString serverLog = server ? server->output() : QString();
    // The first and last eight characters are searched too, so a key logged only in part is also
    // caught.
    for (const QString &secret : {org.password, key, key.left(8), key.right(8)}) {
        // The failure message shows only two characters of the secret, so a failing check does not
        // itself print the secret.
        QVERIFY2(!serverLog.contains(secret), qPrintable(secret.left(2)));
        for (const QString &line : log->lines())
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
    log.reset();
}

void TestE2eSession::serverCheckGivesTheDatabase()
{
    // checkUrl works before any sign-in; its data map must carry status 1 and the database name.
    const QVariantMap check = result(ApiService::checkUrl(server->baseUrl())).value(QStringLiteral("data")).toMap();
    VERIFY_TYPE(check.value(QStringLiteral("status")), isNumber);
    QCOMPARE(check.value(QStringLiteral("status")).toInt(), 1);
    const QString database = check.value(QStringLiteral("database_name")).toString();
    QCOMPARE(database, kDatabase);

    // Address and database are saved separately, as the client does after a successful check.
    QVERIFY(awaitTask(ApiService::saveUrl(server->baseUrl())));
    QVERIFY(awaitTask(ApiService::saveDatabaseName(database)));
    // Kept in the store, not only in memory.
    PreferencesStore::instance().reload();
    QCOMPARE(text(ApiService::getBaseUrl()), server->baseUrl());
    QCOMPARE(text(ApiService::getDatabaseName()), kDatabase);
    // No sign-in has happened yet, so there must be no key.
    QCOMPARE(storedKey(), kNone);
}

// The client joins base URL and "/quorvel/api" as they are, so an address typed with a trailing
// slash makes "//quorvel/api/..." (Qt's HTTP stack merges the slashes on the wire; a raw
// "//quorvel" target would read as a host name). Such an address must still reach the server.
void TestE2eSession::baseUrlWithTrailingSlash()
{
    const QString slashed = server->baseUrl() + QLatin1Char('/');
    const QVariantMap check = result(ApiService::checkUrl(slashed)).value(QStringLiteral("data")).toMap();
    // An empty message shows the server answered normally and the client reported no error of its
    // own.
    QCOMPARE(check.value(QStringLiteral("message")).toString(), QString());
    QCOMPARE(check.value(QStringLiteral("status")).toInt(), 1);
    QCOMPARE(check.value(QStringLiteral("database_name")).toString(), kDatabase);
}

void TestE2eSession::refusedSignIn_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("message");
    const QString refused = QStringLiteral("Invalid credentials or user does not exist");
    // A wrong password containing non-ASCII letters also checks that such text reaches the server
    // without breaking the request.
    QTest::newRow("wrong password") << org.login << QStringLiteral("tide table 8 \u00c6\u00d8") << kDatabase << refused;
    // A trailing space must be sent as typed, so the otherwise correct password is refused.
    QTest::newRow("password not trimmed") << org.login << org.password + QLatin1Char(' ') << kDatabase << refused;
    QTest::newRow("unknown login") << QStringLiteral("maritt") << org.password << kDatabase << refused;
    // The server answers 200 with its own reason, which the client passes on.
    QTest::newRow("other database") << org.login << org.password << QStringLiteral("quorvel")
                                    << QStringLiteral("Unknown database \"quorvel\"");
}

void TestE2eSession::refusedSignIn()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, message);
    // The database is switched only for this one call and restored before any comparison, because
    // a failing QCOMPARE returns at once and would otherwise leave the wrong database for the
    // later tests.
    QVERIFY(awaitTask(ApiService::saveDatabaseName(database)));
    const QVariantMap r = result(ApiService::authenticate(login, password));
    QVERIFY(awaitTask(ApiService::saveDatabaseName(kDatabase)));
    QCOMPARE(r.value(QStringLiteral("success")), QVariant(false));
    QCOMPARE(r.value(QStringLiteral("message")).toString(), message);
    // A refused sign-in must leave no key, either through the API or in the store itself.
    QCOMPARE(storedKey(), kNone);
    QVERIFY(!PreferencesStore::instance().contains(QStringLiteral("api_key")));
}

void TestE2eSession::signInStoresTheKey()
{
    const QVariantMap r = result(ApiService::authenticate(org.login, org.password));
    QCOMPARE(r.value(QStringLiteral("success")), QVariant(true));
    const QVariantMap data = r.value(QStringLiteral("data")).toMap();
    QCOMPARE(data.value(QStringLiteral("status")).toInt(), 1);
    // Kept in the member so later tests can compare against it and reuse it after logout.
    key = data.value(QStringLiteral("access_token")).toString();
    // At least 32 characters, so the partial searches of eight characters in cleanupTestCase stay
    // meaningful.
    QVERIFY(key.size() >= 32);
    // Reloading proves the key reached the store, not only memory.
    PreferencesStore::instance().reload();
    QCOMPARE(storedKey(), key);
}

void TestE2eSession::workDataHasTheFieldsTheClientReads()
{
    const QVariantMap projects = result(ApiService::getProjects());
    QCOMPARE(projects.value(QStringLiteral("success")), QVariant(true));
    const QVariantMap p = projects.value(QStringLiteral("data")).toMap();
    QCOMPARE(p.value(QStringLiteral("status")).toInt(), 1);
    VERIFY_TYPE(p.value(QStringLiteral("total_monthly_hours")), isNumber);
    // No uploads have been made yet, so every hour total is still zero.
    QCOMPARE(p.value(QStringLiteral("total_monthly_hours")).toDouble(), 0.0);
    const QVariantList projectList = p.value(QStringLiteral("projects")).toList();
    QCOMPARE(projectList.size(), 1); // nothing of the other project is assigned
    const QVariantMap project = projectList.first().toMap();
    VERIFY_TYPE(project.value(QStringLiteral("id")), isInteger);
    QCOMPARE(project.value(QStringLiteral("id")).toLongLong(), org.projectId);
    QCOMPARE(project.value(QStringLiteral("name")), QVariant(QStringLiteral("Harbour Survey")));
    VERIFY_TYPE(project.value(QStringLiteral("hours_today")), isNumber);
    VERIFY_TYPE(project.value(QStringLiteral("hours_this_week")), isNumber);

    const QVariantMap tasks = result(ApiService::getTasks(org.projectId));
    QCOMPARE(tasks.value(QStringLiteral("success")), QVariant(true));
    const QVariantMap t = tasks.value(QStringLiteral("data")).toMap();
    QCOMPARE(t.value(QStringLiteral("status")).toInt(), 1);
    for (const char *field : {"hours_today", "hours_this_week", "hours_this_month"})
        VERIFY_TYPE(t.value(QLatin1String(field)), isNumber);
    const QVariantList taskList = t.value(QStringLiteral("tasks")).toList();
    // Of the project's three tasks, only two are assigned to this user, so only two come back, in
    // the order listed below.
    QCOMPARE(taskList.size(), 2); // "Print charts" is assigned to nobody
    const QList<std::tuple<qint64, QString, qint64, QString>> expectedTasks{
        {org.measureTaskId, QStringLiteral("Measure depths"), org.fieldworkStageId, QStringLiteral("Fieldwork")},
        {org.draftTaskId, QStringLiteral("Draft findings"), org.reportingStageId, QStringLiteral("Reporting")}};
    for (int i = 0; i < taskList.size(); ++i) {
        const QVariantMap task = taskList.at(i).toMap();
        // Rows are matched by position, so this also checks the server's order: the measuring task
        // in Fieldwork first, then the drafting task in Reporting.
        const auto &[id, name, stageId, stageName] = expectedTasks.at(i);
        VERIFY_TYPE(task.value(QStringLiteral("id")), isInteger);
        VERIFY_TYPE(task.value(QStringLiteral("stage_id")), isInteger);
        VERIFY_TYPE(task.value(QStringLiteral("hours_today")), isNumber);
        QCOMPARE(task.value(QStringLiteral("id")).toLongLong(), id);
        QCOMPARE(task.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(task.value(QStringLiteral("stage_id")).toLongLong(), stageId);
        QCOMPARE(task.value(QStringLiteral("stage_name")).toString(), stageName);
    }
    // Stages in the server's order (by sequence, not by creation), each counting the user's tasks.
    const QVariantList stages = t.value(QStringLiteral("stages")).toList();
    QCOMPARE(stages.size(), 2);
    const QVariantMap first = stages.at(0).toMap();
    const QVariantMap second = stages.at(1).toMap();
    QCOMPARE(first.value(QStringLiteral("id")).toLongLong(), org.fieldworkStageId);
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("Fieldwork"));
    QCOMPARE(second.value(QStringLiteral("id")).toLongLong(), org.reportingStageId);
    for (const QVariantMap &stage : {first, second}) {
        VERIFY_TYPE(stage.value(QStringLiteral("id")), isInteger);
        VERIFY_TYPE(stage.value(QStringLiteral("task_count")), isInteger);
        VERIFY_TYPE(stage.value(QStringLiteral("sequence")), isNumber);
        // Each stage holds exactly one of the user's two tasks.
        QCOMPARE(stage.value(QStringLiteral("task_count")).toInt(), 1);
    }

    const QVariantMap details = taskDetails(org.measureTaskId);
    VERIFY_TYPE(details.value(QStringLiteral("time_spent_today")), isInteger);
    VERIFY_TYPE(details.value(QStringLiteral("time_spent_weekly")), isNumber);
    // Before any upload, today's time is zero, and the key for the last timesheet is present with
    // a null value rather than absent.
    QCOMPARE(details.value(QStringLiteral("time_spent_today")).toLongLong(), 0);
    QCOMPARE(details.value(QStringLiteral("description")).toString(), QString::fromLatin1(OrganisationSeed::measureDescription));
    QVERIFY(details.contains(QStringLiteral("last_timesheet_id")));
    QVERIFY(details.value(QStringLiteral("last_timesheet_id")).isNull());

    const QVariantMap settings = result(ApiService::getSettings());
    QCOMPARE(settings.value(QStringLiteral("success")), QVariant(true));
    const QVariantMap s = settings.value(QStringLiteral("data")).toMap();
    QCOMPARE(s.value(QStringLiteral("status")).toInt(), 1);
    VERIFY_TYPE(s.value(QStringLiteral("screenshot_time_interval")), isNumber);
    VERIFY_TYPE(s.value(QStringLiteral("idle_threshold")), isNumber);
    // The flag must be a real boolean and not 0/1, since its type is compared directly.
    QCOMPARE(s.value(QStringLiteral("is_random_screenshot")).typeId(), QMetaType::Bool);
    QVERIFY2(QStringList({"all", "active", "individual"}).contains(s.value(QStringLiteral("capture_mode")).toString()),
             qPrintable(describe(s.value(QStringLiteral("capture_mode")))));

    const QVariantMap check = result(ApiService::checkSettingsVersion());
    QCOMPARE(check.value(QStringLiteral("success")), QVariant(true));
    // The hash is only checked to be an integer here; its behaviour under changes is tested later.
    VERIFY_TYPE(check.value(QStringLiteral("data")).toMap().value(QStringLiteral("hash")), isInteger);
}

void TestE2eSession::uploadsOpenATimesheetAndTrackTime()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QImage firstPicture = picture(QColor(20, 60, 110));
    const QImage leftPicture = picture(QColor(110, 40, 20));
    const QImage rightPicture = picture(QColor(40, 110, 20));
    // Kept in the member for reuse by later tests, and decoded again below for the pixel
    // comparison.
    firstImage = pngBase64(firstPicture);

    // The first upload passes timesheet 0 and a capture time 300 seconds ago; the server opens a
    // new timesheet and returns its id.
    const QVariantMap first = result(ApiService::uploadScreenshot(upload(org.measureTaskId, 0, 0, now - 300, {firstImage})));
    QCOMPARE(first.value(QStringLiteral("success")), QVariant(true));
    const QVariant id = first.value(QStringLiteral("data")).toMap().value(QStringLiteral("timesheet_id"));
    VERIFY_TYPE(id, isInteger);
    timesheet = id.toLongLong();
    // A positive id also guards the later tests, which send this value as the session's timesheet.
    QVERIFY(timesheet > 0);

    // Five minutes later, with the session's timesheet: one image per monitor, the pointer on
    // none of them (active monitor 0).
    ScreenshotUpload second =
        upload(org.measureTaskId, timesheet, 5, now, {pngBase64(leftPicture), pngBase64(rightPicture)});
    // The second upload reuses the timesheet and reports 5 minutes spent, which the time checks
    // below rely on.
    second.activeUrl = QStringLiteral("https://charts.example/quay");
    second.monitorNumbers = QList<int>{1, 2};
    second.captureMode = QStringLiteral("individual");
    second.activeMonitor = 0;
    const QVariantMap next = result(ApiService::uploadScreenshot(second));
    QCOMPARE(next.value(QStringLiteral("success")), QVariant(true));
    // The same id back shows the upload joined the open timesheet instead of opening another.
    QCOMPARE(next.value(QStringLiteral("data")).toMap().value(QStringLiteral("timesheet_id")).toLongLong(), timesheet);

    // The five minutes show in every answer that reports time.
    const QVariantMap details = taskDetails(org.measureTaskId);
    // Minutes for the day are an integer (5) while the week figure is compared as a double.
    QCOMPARE(details.value(QStringLiteral("time_spent_today")).toLongLong(), 5);
    QCOMPARE(details.value(QStringLiteral("time_spent_weekly")).toDouble(), 5.0);
    QCOMPARE(details.value(QStringLiteral("last_timesheet_id")).toLongLong(), timesheet);
    // The other task's time stays zero, so the minutes are not spread across tasks.
    QCOMPARE(taskDetails(org.draftTaskId).value(QStringLiteral("time_spent_today")).toLongLong(), 0);

    const QVariantMap t = result(ApiService::getTasks(org.projectId)).value(QStringLiteral("data")).toMap();
    for (const char *field : {"hours_today", "hours_this_week", "hours_this_month"})
        QCOMPARE(t.value(QLatin1String(field)).toDouble(), 0.08);
    const QVariantList tasks = t.value(QStringLiteral("tasks")).toList();
    QCOMPARE(tasks.at(0).toMap().value(QStringLiteral("hours_today")).toDouble(), 0.08);
    // Per task, only the first (measuring) task carries the time.
    QCOMPARE(tasks.at(1).toMap().value(QStringLiteral("hours_today")).toDouble(), 0.0);

    const QVariantMap p = result(ApiService::getProjects()).value(QStringLiteral("data")).toMap();
    QCOMPARE(p.value(QStringLiteral("total_monthly_hours")).toDouble(), 0.08);
    const QVariantMap project = p.value(QStringLiteral("projects")).toList().value(0).toMap();
    QCOMPARE(project.value(QStringLiteral("hours_today")).toDouble(), 0.08);
    QCOMPARE(project.value(QStringLiteral("hours_this_week")).toDouble(), 0.08);

    // The server kept every picture pixel for pixel, with the activity of both uploads.
    QString error;
    // The report comes straight from the server process, independent of the client's answers.
    const QList<ServerProcess::Timesheet> sheets = server->report(&error);
    QVERIFY2(sheets.size() == 1, qPrintable(error));
    const ServerProcess::Timesheet &sheet = sheets.first();
    QCOMPARE(sheet.id, timesheet);
    QCOMPARE(sheet.taskId, org.measureTaskId);
    QCOMPARE(sheet.uploads, 2);
    // Total tracked time, 5 minutes, in hours:minutes.
    QCOMPARE(sheet.tracked, QStringLiteral("0:05"));
    // The totals are the sums of both uploads' fixed counts.
    QVERIFY2(sheet.activity.startsWith(QStringLiteral("keystrokes 240  clicks 28  mouse movement 10600 px")),
             qPrintable(sheet.activity));
    // Three pictures in upload order: the single image of the first upload on monitor 0, then the
    // two images of the second on monitors 1 and 2.
    const QList<std::pair<QImage, int>> expected{{firstPicture, 0}, {leftPicture, 1}, {rightPicture, 2}};
    QCOMPARE(sheet.screenshots.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const ServerProcess::Screenshot &shot = sheet.screenshots.at(i);
        QCOMPARE(QSize(shot.width, shot.height), QSize(640, 400));
        QCOMPARE(shot.monitor, expected.at(i).second);
        const QImage stored(shot.path, "PNG");
        QVERIFY2(!stored.isNull(), qPrintable(shot.path));
        // Converted to the format the pictures were drawn in, so equality means every pixel
        // survived.
        QCOMPARE(stored.convertToFormat(QImage::Format_RGB32), expected.at(i).first);
    }
}

void TestE2eSession::uploadRefusedByTheServer_data()
{
    QTest::addColumn<qint64>("taskId");
    QTest::addColumn<bool>("ownTimesheet");
    QTest::addColumn<QString>("image");
    // Sends the measuring task's timesheet with another task; an empty image column means the
    // valid firstImage is used.
    QTest::newRow("timesheet of another task") << org.draftTaskId << true << QString();
    // Timesheet 0 asks for a new timesheet on a task the user has not been given.
    QTest::newRow("task not assigned") << org.chartsTaskId << false << QString();
    // Valid base64 whose bytes are not PNG data.
    QTest::newRow("image not a PNG") << org.measureTaskId << true
                                     << QString::fromLatin1(QByteArray("GIF89a not a picture").toBase64());
    QTest::newRow("image not base64") << org.measureTaskId << true << QStringLiteral("%%% not base64 %%%");
}

void TestE2eSession::uploadRefusedByTheServer()
{
    QFETCH(qint64, taskId);
    QFETCH(bool, ownTimesheet);
    QFETCH(QString, image);
    // Depends on the upload test having opened a timesheet.
    QVERIFY(timesheet > 0);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QVariantMap r = result(ApiService::uploadScreenshot(
        upload(taskId, ownTimesheet ? timesheet : 0, 6, now, {image.isEmpty() ? firstImage : image})));
    // The whole map is compared, so a refusal must carry exactly this message and no data.
    QCOMPARE(r, (QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("Failed to upload screenshot")}}));
    // A refusal is not an expired session, and the server stored nothing of it.
    QCOMPARE(storedKey(), key);
    const QList<ServerProcess::Timesheet> sheets = server->report();
    QCOMPARE(sheets.size(), 1);
    // Still one timesheet with the two uploads from the earlier test.
    QCOMPARE(sheets.first().uploads, 2);
}

void TestE2eSession::settingsChangedByAnAdministratorChangeTheHash()
{
    // Returns the hash as received, so its type can be checked and not only its value.
    const auto hash = [] {
        return result(ApiService::checkSettingsVersion()).value(QStringLiteral("data")).toMap().value(QStringLiteral("hash"));
    };
    const QVariant before = hash();
    VERIFY_TYPE(before, isInteger);
    QCOMPARE(hash(), before); // stable while nothing changes

    const QString mode = result(ApiService::getSettings()).value(QStringLiteral("data")).toMap().value(QStringLiteral("capture_mode")).toString();
    // Chooses a mode other than the current one, so the change is real whichever mode the server
    // started with.
    const QString otherMode = mode == QLatin1String("individual") ? QStringLiteral("active") : QStringLiteral("individual");
    // The administrator changes settings through the server program itself, not through the
    // client.
    QCOMPARE(server->admin({QStringLiteral("set-setting"), QStringLiteral("capture_mode"), otherMode}).exitCode, 0);
    QCOMPARE(server->admin({QStringLiteral("set-setting"), QStringLiteral("screenshot_time_interval"), QStringLiteral("3")}).exitCode, 0);
    const QVariant after = hash();
    VERIFY_TYPE(after, isInteger);
    // After two real changes the hash must differ from before.
    QVERIFY(after != before);

    const QVariantMap s = result(ApiService::getSettings()).value(QStringLiteral("data")).toMap();
    QCOMPARE(s.value(QStringLiteral("capture_mode")).toString(), otherMode);
    QCOMPARE(s.value(QStringLiteral("screenshot_time_interval")).toDouble(), 3.0);

    // Setting a value it already has is no change.
    QCOMPARE(server->admin({QStringLiteral("set-setting"), QStringLiteral("capture_mode"), otherMode}).exitCode, 0);
    // A write that leaves the value the same must leave the hash as well.
    QCOMPARE(hash(), after);
}

void TestE2eSession::logoutRevokesTheKey()
{
    const QVariantMap r = result(ApiService::logout());
    // The whole answer is compared, so logout must give exactly success and this message.
    QCOMPARE(r, (QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("Logged out successfully")}}));
    QCOMPARE(storedKey(), kNone);
    QVERIFY(!PreferencesStore::instance().contains(QStringLiteral("api_key")));
    // Address and database stay for the next sign-in.
    QCOMPARE(text(ApiService::getBaseUrl()), server->baseUrl());
    QCOMPARE(text(ApiService::getDatabaseName()), kDatabase);
    // With no key stored, the client refuses locally with this message.
    QCOMPARE(result(ApiService::getProjects()).value(QStringLiteral("message")).toString(), QStringLiteral("Not authenticated"));
    // A second logout with no key reports that nothing was left to end.
    QCOMPARE(result(ApiService::logout()).value(QStringLiteral("message")).toString(), QStringLiteral("Already logged out"));

    // The old key, put back as if it had been copied away, is refused by the server. The settings
    // check reports that without clearing the session.
    QVERIFY(awaitTask(ApiService::saveApiKey(key)));
    const QVariantMap check = result(ApiService::checkSettingsVersion());
    QCOMPARE(check, (QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("Failed to check settings version")}}));
    // Unlike the data calls, the failed settings check keeps the stored key.
    QCOMPARE(storedKey(), key);
    // Signing out with a key the server no longer knows still ends the local session.
    QCOMPARE(result(ApiService::logout()).value(QStringLiteral("message")).toString(), QStringLiteral("Logged out locally"));
    QCOMPARE(storedKey(), kNone);
}

void TestE2eSession::revokedKeyIsRefusedByEveryCall_data()
{
    // Selects the call by number; the switch in the test maps each value to one call.
    QTest::addColumn<int>("call");
    QTest::newRow("getProjects") << 0;
    QTest::newRow("getTasks") << 1;
    QTest::newRow("getTaskDetails") << 2;
    QTest::newRow("getSettings") << 3;
    QTest::newRow("uploadScreenshot") << 4;
}

void TestE2eSession::revokedKeyIsRefusedByEveryCall()
{
    QFETCH(int, call);
    // The key is saved again for each row, because every row's call clears it.
    QVERIFY(awaitTask(ApiService::saveApiKey(key)));
    QVariantMap r;
    switch (call) {
    case 0: r = result(ApiService::getProjects()); break;
    case 1: r = result(ApiService::getTasks(org.projectId)); break;
    case 2: r = result(ApiService::getTaskDetails(org.measureTaskId)); break;
    case 3: r = result(ApiService::getSettings()); break;
    // Row 4 (uploadScreenshot) lands here; it reuses the session's timesheet and the first image,
    // so only the key is wrong.
    default:
        r = result(ApiService::uploadScreenshot(upload(org.measureTaskId, timesheet, 7, QDateTime::currentSecsSinceEpoch(), {firstImage})));
    }
    // Every data call made with the revoked key gets the expired-session message, unlike the
    // settings check in the logout test.
    QCOMPARE(r, (QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), kExpired}}));
    QCOMPARE(storedKey(), kNone);
    // Reloading shows the key was also removed from the stored preferences, not only from memory.
    PreferencesStore::instance().reload();
    QVERIFY(!PreferencesStore::instance().contains(QStringLiteral("api_key")));
}

QVariantMap TestE2eSession::taskDetails(qint64 taskId)
{
    const QVariantMap r = result(ApiService::getTaskDetails(taskId));
    // The call's data holds status and a further "data" map with the task's fields.
    const QVariantMap data = r.value(QStringLiteral("data")).toMap();
    if (r.value(QStringLiteral("success")) != QVariant(true) || data.value(QStringLiteral("status")).toInt() != 1)
        qWarning("task details of %lld: %s", taskId, qPrintable(r.value(QStringLiteral("message")).toString()));
    return data.value(QStringLiteral("data")).toMap();
}

// Runs the tests without a GUI application object; pictures are drawn and saved without any
// windows.
QTEST_GUILESS_MAIN(TestE2eSession)
#include "tst_e2e_session.moc"
