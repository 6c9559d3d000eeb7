/*
 * Drives the sign-in screen end to end: each test gets a fresh AppHarness pointed at a scripted
 * HttpTestServer, types and clicks through QML items found by objectName, then checks the screen
 * backend's properties, the request bodies the server recorded, the stored preferences and the
 * captured log. Replies are scripted per path with setReply, or queued in order with enqueueReply,
 * and may be delayed. leaksNothingOf is applied to log lines and the preferences file to show the
 * password and token are never written out.
 */
#include <QtTest>

#include "app_harness.h"
#include "http_test_server.h"
#include "log_capture.h"
#include "secret_check.h"
#include "platform/preferences_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
// Path the scripted server answers for sign-in; every reply in these tests is registered under it.
const QString AuthPath = QStringLiteral("/quorvel/api/authenticate");
// Token carried by the accepted reply; it must end up stored as api_key and never appear in the
// log.
const QString Token = QStringLiteral("tok_7Hq2ZrW9xPm4Kd");
// Password typed in most tests, later searched for in logs and the preferences file.
const QString Password = QStringLiteral("Sup3r-S3cret!");

QByteArray acceptedBody()
{
    // Status 1 with the token substituted for %1: the reply shape the screen treats as a
    // successful sign-in.
    return QStringLiteral(R"({"status":1,"access_token":"%1","uid":3,"name":"Alice"})").arg(Token).toUtf8();
}
} // namespace

// The sign-in screen driven through its view against a scripted server.
class TestSignInScreen : public QObject
{
    Q_OBJECT

    HttpTestServer *m_server = nullptr;
    // Owned here: created in init and deleted in cleanup, before the server it talks to.
    AppHarness *m_app = nullptr;

    // The backend object behind the current screen, whose properties (errorMessage, isLoading,
    // username, password, field errors) the tests read.
    QObject *screen() const { return m_app->screenBackend(); }
    QString errorMessage() const { return screen()->property("errorMessage").toString(); }
    bool busy() const { return screen()->property("isLoading").toBool(); }
    // Resolves a QML item by its objectName through the harness.
    QQuickItem *item(const char *name) const { return m_app->item(QString::fromLatin1(name)); }

    // Types into the input items in order, so the backend's username and password properties
    // follow from the view, not from direct property writes.
    void fillIn(const QString &username, const QString &password)
    {
        m_app->typeInto(item("usernameFieldInput"), username);
        m_app->typeInto(item("passwordFieldInput"), password);
    }

private slots:
    // Runs before every test function and every data row, so each starts from a new app and an
    // empty request log.
    void init()
    {
        m_app = new AppHarness;
        m_server = new HttpTestServer;
        // Both preferences are set before start() so the start-up check finds a server and sends
        // the user to /signin, which is awaited next.
        m_app->setPreference(QStringLiteral("base_url"), m_server->baseUrl());
        m_app->setPreference(QStringLiteral("database_name"), QStringLiteral("demo"));
        QVERIFY(m_app->start());
        QVERIFY(m_app->waitForRoute(QStringLiteral("/signin")));
    }
    void cleanup()
    {
        // Resets the debug filter rules one test turns on, so they do not leak into later tests.
        QLoggingCategory::setFilterRules(QString());
        delete m_app;
        delete m_server;
    }

    void emptyFieldsShowBothMessages()
    {
        // Clicking with both fields empty validates locally: both field errors show, the error box
        // stays hidden and the screen never turns busy.
        m_app->click(item("signInButton"));
        QCOMPARE(screen()->property("usernameError").toString(), QStringLiteral("Please enter username"));
        QCOMPARE(screen()->property("passwordError").toString(), QStringLiteral("Please enter password"));
        QVERIFY(item("usernameFieldError")->isVisible());
        QVERIFY(item("passwordFieldError")->isVisible());
        QVERIFY(!item("errorBox")->isVisible());
        QVERIFY(!busy());
        // Gives any stray request time to reach the server before checking that none was sent.
        QTest::qWait(100);
        QCOMPARE(m_server->requests().size(), 0);

        // Only the failing field keeps its message at the next attempt.
        m_app->typeInto(item("usernameFieldInput"), QStringLiteral("alice"));
        QCOMPARE(screen()->property("usernameError").toString(), QStringLiteral("Please enter username")); // not while typing
        m_app->click(item("signInButton"));
        // The second click re-validates each field: the filled username loses its message while
        // the empty password keeps it, and still nothing is sent.
        QCOMPARE(screen()->property("usernameError").toString(), QString());
        QCOMPARE(screen()->property("passwordError").toString(), QStringLiteral("Please enter password"));
        QCOMPARE(m_server->requests().size(), 0);
    }

    // A username of spaces passes the empty check yet reaches the server as an empty login, so
    // trimming happens after validation; the password keeps its spaces.
    void loginIsTrimmedPasswordIsNot()
    {
        m_server->setReply(AuthPath, HttpTestServer::json(acceptedBody()));
        fillIn(QStringLiteral("   "), QStringLiteral(" p w "));
        m_app->click(item("signInButton"));
        QVERIFY(m_server->waitForRequests(1));
        // The body is a JSON object with db, login and password; db comes from the database_name
        // preference set in init.
        const QJsonObject body = QJsonDocument::fromJson(m_server->requests().constFirst().body).object();
        QCOMPARE(body.value("db").toString(), QStringLiteral("demo"));
        QCOMPARE(body.value("login").toString(), QString());
        QCOMPARE(body.value("password").toString(), QStringLiteral(" p w "));
        QVERIFY(m_app->waitForRoute(QStringLiteral("/projects")));
    }

    // What the user types reaches the server as typed, whatever the script: accents,
    // Cyrillic, CJK, an emoji outside the basic plane, a combining mark.
    void typedTextReachesServerUnchanged_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("latin-1") << QStringLiteral("jos\u00e9") << QStringLiteral("M\u00fcller\u00df!");
        QTest::newRow("cyrillic") << QStringLiteral("\u0430\u043d\u043d\u0430") << QStringLiteral("\u043f\u0430\u0440\u043e\u043b\u044c 1");
        QTest::newRow("cjk") << QStringLiteral("\u674e\u96f7") << QStringLiteral("\u5bc6\u7801\u5bc6\u7801");
        QTest::newRow("astral") << QStringLiteral("rocket\U0001F680") << QStringLiteral("\U0001F511key");
        QTest::newRow("combining") << QStringLiteral("e\u0301mile") << QStringLiteral("n\u0303o");
    }
    // Runs once per data row; the backend must hold exactly the typed text before it is sent.
    void typedTextReachesServerUnchanged()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        m_server->setReply(AuthPath, HttpTestServer::json(acceptedBody()));
        fillIn(login, password);
        QCOMPARE(screen()->property("username").toString(), login);
        QCOMPARE(screen()->property("password").toString(), password);
        m_app->click(item("signInButton"));
        QVERIFY(m_server->waitForRequests(1));
        const QByteArray sent = m_server->requests().constFirst().body;
        const QJsonObject body = QJsonDocument::fromJson(sent).object();
        // An empty object means the body did not parse as JSON; the raw bytes become the failure
        // message.
        QVERIFY2(!body.isEmpty(), sent.constData());
        QCOMPARE(body.value("login").toString(), login);
        QCOMPARE(body.value("password").toString(), password);
        // Finished here: a sign-in still in flight would store its key in the next test's home.
        QVERIFY(m_app->waitForRoute(QStringLiteral("/projects")));
    }

    // Each row pairs a status and body with the shown message: 401 and 403 give the credentials
    // message even for a non-JSON body, status 0 shows the server's message, status 1 without a
    // token still fails, and other codes show the number.
    void failuresShowErrorBox_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown user") << 401 << QByteArray(R"({"detail":"AccessError"})")
                                      << "Invalid credentials or user does not exist";
        QTest::newRow("forbidden, not JSON") << 403 << QByteArray("nope") << "Invalid credentials or user does not exist";
        QTest::newRow("refused with message") << 200 << QByteArray(R"({"status":0,"message":"Account locked"})")
                                              << "Account locked";
        QTest::newRow("accepted without token") << 200 << QByteArray(R"({"status":1})") << "Authentication failed";
        QTest::newRow("server error") << 502 << QByteArray("bad gateway") << "Server error: 502";
    }
    // For every failure the screen stays on /signin, stores no api_key, shows the message in the
    // error box and logs it after an "Authentication failed: " prefix.
    void failuresShowErrorBox()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server->setReply(AuthPath, HttpTestServer::json(body, status));
        LogCapture log;
        fillIn(QStringLiteral("alice"), Password);
        m_app->click(item("signInButton"));
        QVERIFY(m_server->waitForRequests(1));
        // Polls until the reply has been handled and isLoading has dropped back to false.
        QTRY_VERIFY(!busy());

        QCOMPARE(errorMessage(), expected);
        QVERIFY(item("errorBox")->isVisible());
        QCOMPARE(item("errorBoxText")->property("text").toString(), expected);
        QCOMPARE(m_app->currentRoute(), QStringLiteral("/signin"));
        QVERIFY(!m_app->storedPreference(QStringLiteral("api_key")).isValid());
        QVERIFY(log.contains(QStringLiteral("Authentication failed: ") + expected));
        QVERIFY(leaksNothingOf(Password, log.lines()));
    }

    // Signs in with the keyboard only: Return in the username field moves focus on, and Return in
    // the password field submits.
    void successReplacesWithProjects()
    {
        m_server->setReply(AuthPath, HttpTestServer::json(acceptedBody()));
        // The answer is traced at the debug level: on here, so the check below covers it.
        QLoggingCategory::setFilterRules(QStringLiteral("quorvel.*.debug=true"));
        LogCapture log;
        m_app->typeInto(item("usernameFieldInput"), QStringLiteral("  alice "));
        m_app->pressKey(Qt::Key_Return); // moves on to the password field
        // Polled because the focus change may land after the key press returns.
        QTRY_VERIFY(item("passwordFieldInput")->hasActiveFocus());
        // typeText goes to whichever item has focus, which the check above made the password
        // field.
        m_app->typeText(Password);
        m_app->pressKey(Qt::Key_Return);
        QVERIFY(m_app->waitForRoute(QStringLiteral("/projects")));

        QCOMPARE(m_app->storedPreference(QStringLiteral("api_key")).toString(), Token);
        const QJsonObject body = QJsonDocument::fromJson(m_server->requests().constFirst().body).object();
        // The login typed as "  alice " reaches the server trimmed.
        QCOMPARE(body.value("login").toString(), QStringLiteral("alice"));
        QCOMPARE(body.value("password").toString(), Password);

        QVERIFY(log.contains(QStringLiteral("=== SIGN IN START ===")));
        QVERIFY(log.contains(QStringLiteral("Username: alice")));
        QVERIFY(log.contains(QStringLiteral("Authentication successful, navigating to projects screen")));
        // Exactly one response trace is logged, with the token shown only as "access_token: ...".
        const QStringList responses = log.lines().filter(QStringLiteral("Sign in response: "));
        QCOMPARE(responses.size(), 1);
        QVERIFY2(responses.constFirst().contains(QStringLiteral("access_token: ...")), qPrintable(responses.constFirst()));
        QVERIFY(responses.constFirst().contains(QStringLiteral("success: true")));
        QVERIFY(leaksNothingOf(Token, log.lines()));
        QVERIFY(leaksNothingOf(Password, log.lines()));

        // The projects screen replaces the sign-in screen rather than being pushed onto it, so the
        // stack holds one entry and popping fails.
        QCOMPARE(m_app->depth(), 1);
        QVERIFY(!m_app->popRoute());
        QCOMPARE(m_app->currentRoute(), QStringLiteral("/projects"));
    }

    // After a sign-out the login comes back filled in and the password field has the focus; the
    // password is kept nowhere.
    void loginRememberedAfterSignOut()
    {
        m_server->setReply(AuthPath, HttpTestServer::json(acceptedBody()));
        // Scripted so the logout invoked below gets a successful answer.
        m_server->setReply(QStringLiteral("/quorvel/api/logout"), HttpTestServer::json(R"({"status":1})"));
        fillIn(QStringLiteral(" alice"), Password);
        m_app->pressKey(Qt::Key_Return);
        QVERIFY(m_app->waitForRoute(QStringLiteral("/projects")));
        // On success the trimmed login is saved as last_login.
        QCOMPARE(m_app->storedPreference(QStringLiteral("last_login")).toString(), QStringLiteral("alice"));

        // Called by name through the meta-object system, so logout must be invokable on the
        // current backend.
        QVERIFY(QMetaObject::invokeMethod(m_app->screenBackend(), "logout"));
        QVERIFY(m_app->waitForRoute(QStringLiteral("/signin")));
        // Polled because the field is filled only after the route has changed.
        QTRY_COMPARE(item("usernameFieldInput")->property("text").toString(), QStringLiteral("alice"));
        QCOMPARE(item("passwordFieldInput")->property("text").toString(), QString());
        QTRY_VERIFY(item("passwordFieldInput")->hasActiveFocus());
        QCOMPARE(screen()->property("username").toString(), QStringLiteral("alice"));

        // The raw file is read so the check covers every stored value, not only known keys.
        QFile prefs(PreferencesStore::filePath());
        QVERIFY2(prefs.open(QIODevice::ReadOnly), qPrintable(prefs.fileName()));
        QVERIFY(leaksNothingOf(Password, {QString::fromUtf8(prefs.readAll())}));
    }

    void retryClearsErrorAndEnterWaitsWhileBusy()
    {
        // Two queued replies serve two attempts in order: a 401 first, then a refusal held back
        // 600 ms so the second attempt stays busy while it is probed.
        m_server->enqueueReply(AuthPath, HttpTestServer::json(R"({"detail":"AccessError"})", 401));
        HttpTestServer::Reply slow = HttpTestServer::json(R"({"status":0,"message":"Try later"})");
        slow.delayMs = 600;
        m_server->enqueueReply(AuthPath, slow);

        fillIn(QStringLiteral("alice"), Password);
        m_app->pressKey(Qt::Key_Return);
        QVERIFY(m_server->waitForRequests(1));
        QTRY_COMPARE(errorMessage(), QStringLiteral("Invalid credentials or user does not exist"));

        m_app->click(item("signInButton"));
        QVERIFY(m_server->waitForRequests(2));
        // The new attempt removed the old message as soon as it started.
        QVERIFY(busy());
        QVERIFY(!item("errorBox")->isVisible());
        QVERIFY(!item("signInButton")->isEnabled());
        QVERIFY(item("signInButton")->findChild<QQuickItem *>(QStringLiteral("busyIndicator"))->isVisible());

        // Return from the password field and another click during the busy attempt must not start
        // a third request.
        m_app->click(item("passwordFieldInput"));
        m_app->pressKey(Qt::Key_Return);
        m_app->click(item("signInButton"));
        // The 600 ms delay sits well inside the 3000 ms limit.
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 3000);
        QCOMPARE(errorMessage(), QStringLiteral("Try later"));
        QTest::qWait(100);
        QCOMPARE(m_server->requests().size(), 2);
    }

    void eyeButtonTogglesPasswordVisibility()
    {
        QQuickItem *input = item("passwordFieldInput");
        QQuickItem *eye = item("passwordVisibilityButton");
        QVERIFY(eye);
        // Echo mode 2 means the password is masked before any click.
        QCOMPARE(input->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(eye->property("text").toString(), QStringLiteral("\ue8f4")); // open eye while hidden
        // Each click flips the echo mode between Password and Normal and swaps the button's text.
        m_app->click(eye);
        QCOMPARE(input->property("echoMode").toInt(), 0); // TextInput.Normal
        QCOMPARE(eye->property("text").toString(), QStringLiteral("\ue8f5"));
        m_app->click(eye);
        QCOMPARE(input->property("echoMode").toInt(), 2);
    }

    // "Change URL" works at any time; a sign-in that completes after the screen left does
    // not navigate.
    void changeUrlDuringSignIn()
    {
        HttpTestServer::Reply slow = HttpTestServer::json(acceptedBody());
        slow.delayMs = 400;
        // The 400 ms delay keeps the sign-in in flight while the change-URL link is clicked.
        m_server->setReply(AuthPath, slow);
        LogCapture log;
        fillIn(QStringLiteral("alice"), Password);
        m_app->click(item("signInButton"));
        QVERIFY(m_server->waitForRequests(1));
        m_app->click(item("changeUrlLink"));
        QVERIFY(m_app->waitForRoute(QStringLiteral("/")));
        // The success log line shows the late reply was handled; the checks after it prove it left
        // the route at "/".
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Authentication successful, navigating to projects screen")), 3000);
        QTest::qWait(100);
        QCOMPARE(m_app->currentRoute(), QStringLiteral("/"));
        QCOMPARE(m_app->depth(), 1);
    }

    void layout()
    {
        // Static layout: card width at most 360, logo width 180, fixed texts and placeholders.
        QVERIFY(item("formCard")->width() <= 360);
        QCOMPARE(item("logo")->width(), 180.0);
        QCOMPARE(item("title")->property("text").toString(), QStringLiteral("Sign in"));
        QCOMPARE(item("subtitle")->property("text").toString(), QStringLiteral("Welcome back! Please login with your credentials."));
        QCOMPARE(item("usernameFieldInput")->property("placeholderText").toString(), QStringLiteral("Username"));
        QCOMPARE(item("passwordFieldInput")->property("placeholderText").toString(), QStringLiteral("Password"));
        QCOMPARE(item("signInButton")->property("text").toString(), QStringLiteral("Sign in"));
        QCOMPARE(item("versionLabel")->property("text").toString(), QStringLiteral("v1.0"));
        QQuickItem *link = item("changeUrlLink");
        // The link's horizontal centre in scene coordinates must lie within 2 pixels of the
        // window's middle.
        const qreal linkCentre = link->mapToScene(QPointF(link->width() / 2, 0)).x();
        QVERIFY(qAbs(linkCentre - m_app->window()->width() / 2.0) < 2);
    }

    // A small window keeps the Sign in button above the footer, the fields' failure texts shown.
    void signInButtonInViewInASmallWindow_data()
    {
        QTest::addColumn<QSize>("size");
        // Rows cover a tiny square window, a short one and a tall narrow one.
        QTest::newRow("smallest window") << QSize(360, 360);
        QTest::newRow("short window") << QSize(420, 480);
        QTest::newRow("phone-sized window") << QSize(360, 740);
    }
    void signInButtonInViewInASmallWindow()
    {
        QFETCH(QSize, size);
        m_app->window()->resize(size);
        // Submitting empty fields shows both field errors, which lengthen the form before the
        // button and link are checked to be in view.
        m_app->click(item("signInButton"));
        QTRY_VERIFY(!item("usernameFieldError")->property("text").toString().isEmpty());
        QTRY_VERIFY(m_app->isInView(item("signInButton")));
        QVERIFY(m_app->isInView(item("changeUrlLink")));
    }
};

// Generates main() for this test binary; the moc include builds the Q_OBJECT code of the class
// declared in this .cpp.
QTEST_MAIN(TestSignInScreen)
#include "tst_sign_in_screen.moc"
