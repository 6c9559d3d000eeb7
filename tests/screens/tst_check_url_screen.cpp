/*
 * Drives the server URL screen through its QML view and checks what the user sees, what is stored
 * and where the app goes next. Each test builds its own AppHarness and scripted HttpTestServer,
 * starts the app, waits for route "/", then types into the field and presses Enter or clicks the
 * button. Results are read from the screen backend's errorMessage and isLoading properties, the
 * error label, the stored preferences and the route stack. One test swaps the scripted server for
 * a bare QTcpServer so it can see the first bytes the app sends.
 */
#include <QtTest>

#include "app_harness.h"
#include "http_test_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// Path that every scripted check reply is registered on.
const QString CheckPath = QStringLiteral("/quorvel/api/check_url");
}

// The server URL screen driven through its view: typing, Enter, the button, the message under
// the field, what is stored, and where it leads.
class TestCheckUrlScreen : public QObject
{
    Q_OBJECT

    static QString message(AppHarness &app) { return app.screenBackend()->property("errorMessage").toString(); }
    // Tests wait for isLoading to drop before reading the message, because the message is only
    // settled once the reply has been handled.
    static bool busy(AppHarness &app) { return app.screenBackend()->property("isLoading").toBool(); }

private slots:
    // Each row gives the HTTP status, the reply body, whether Enter or the button starts the
    // check, and the expected start of the message.
    void refusedChecksShowMessageAndStoreNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("useEnter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused with message") << 200 << QByteArray(R"({"status":0,"message":"Module disabled on this server"})")
                                              << true << "Module disabled on this server";
        QTest::newRow("refused without message") << 200 << QByteArray(R"({"status":0})") << false << "Invalid URL";
        // Only the number 1 counts as accepted: the text "1" gets the same "Invalid URL" as a
        // refusal without a message.
        QTest::newRow("status as text") << 200 << QByteArray(R"({"status":"1","database_name":"demo"})") << true << "Invalid URL";
        QTest::newRow("no module") << 404 << QByteArray("Not Found") << false
                                   << "Quorvel API not found. Please ensure the module is installed.";
        QTest::newRow("server error") << 500 << QByteArray("oops") << true << "Server error: 500";
        // The parser's error text follows "Connection failed: ", so the row gives only that
        // prefix, which matches because messages are compared with startsWith.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << "Connection failed: ";
        // Status 1 alone is not enough: a missing database name fails with the connect message.
        QTest::newRow("accepted without database") << 200 << QByteArray(R"({"status":1})") << true
                                                   << "Failed to connect. Please check your URL.";
        // A database name that is not a string also fails with the connect message.
        QTest::newRow("database name not text") << 200 << QByteArray(R"({"status":1,"database_name":7})") << false
                                                << "Failed to connect. Please check your URL.";
    }
    void refusedChecksShowMessageAndStoreNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, useEnter);
        QFETCH(QString, expected);

        AppHarness app;
        HttpTestServer server;
        // Every check request in this row gets the row's body with the row's HTTP status.
        server.setReply(CheckPath, HttpTestServer::json(body, status));
        QVERIFY(app.start());
        // With nothing stored, the app opens on "/", the URL screen.
        QVERIFY(app.waitForRoute(QStringLiteral("/")));

        app.typeInto(app.item(QStringLiteral("urlFieldInput")), server.baseUrl());
        if (useEnter)
            app.pressKey(Qt::Key_Return);
        else
            app.click(app.item(QStringLiteral("checkUrlButton")));
        // Waits first for the request to arrive and then for loading to end, so the message is
        // read only after the reply has been handled.
        QVERIFY(server.waitForRequests(1));
        QTRY_VERIFY(!busy(app));

        QVERIFY2(message(app).startsWith(expected), qPrintable(message(app)));
        QQuickItem *errorText = app.item(QStringLiteral("urlFieldError"));
        QVERIFY(errorText->isVisible());
        QCOMPARE(errorText->property("text").toString(), message(app));
        QQuickItem *input = app.item(QStringLiteral("urlFieldInput"));
        // The label's top in scene coordinates must be below the input's bottom edge. For example,
        // an input at y 200 with height 40 ends at 240, so the label must start below 240.
        QVERIFY(errorText->mapToScene(QPointF(0, 0)).y() > input->mapToScene(QPointF(0, input->height())).y());

        QCOMPARE(app.currentRoute(), QStringLiteral("/"));
        // A failed check writes neither preference and leaves the button usable.
        QVERIFY(!app.storedPreference(QStringLiteral("base_url")).isValid());
        QVERIFY(!app.storedPreference(QStringLiteral("database_name")).isValid());
        QCOMPARE(app.item(QStringLiteral("checkUrlButton"))->property("enabled").toBool(), true);
    }

    // An address carrying a user name or password is refused before any request, nothing stored.
    void addressWithUserInfoIsRefused_data()
    {
        QTest::addColumn<QString>("userInfo");
        QTest::newRow("user and password") << "ann:s3cret@";
        QTest::newRow("user only") << "ann@";
    }
    void addressWithUserInfoIsRefused()
    {
        QFETCH(QString, userInfo);
        AppHarness app;
        HttpTestServer server;
        server.setReply(CheckPath, HttpTestServer::json(R"({"status":1,"database_name":"demo"})"));
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        const QString address = server.baseUrl().replace(QStringLiteral("://"), QStringLiteral("://") + userInfo);
        app.typeInto(app.item(QStringLiteral("urlFieldInput")), address);
        app.pressKey(Qt::Key_Return);
        // Read right after Enter with no waiting, so the refusal happens before any request is
        // sent.
        QVERIFY2(message(app).contains(QStringLiteral("without a user name or password")), qPrintable(message(app)));
        // Gives a stray request time to reach the server before the count of zero is checked.
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(app.currentRoute(), QStringLiteral("/"));
        QVERIFY(!app.storedPreference(QStringLiteral("base_url")).isValid());
    }

    void blankFieldAsksForUrlWithoutRequest()
    {
        AppHarness app;
        HttpTestServer server;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        // Counting isLoadingChanged shows that no check started at all, not just that no request
        // arrived.
        QSignalSpy busySpy(app.screenBackend(), SIGNAL(isLoadingChanged()));

        app.click(app.item(QStringLiteral("checkUrlButton")));
        QCOMPARE(message(app), QStringLiteral("Please enter a URL"));
        // A field holding only spaces counts as blank.
        app.typeInto(app.item(QStringLiteral("urlFieldInput")), QStringLiteral("   "));
        app.pressKey(Qt::Key_Return);
        QCOMPARE(message(app), QStringLiteral("Please enter a URL"));
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(busySpy.count(), 0);
    }

    void acceptedCheckStoresAndReplacesWithSignIn()
    {
        AppHarness app;
        HttpTestServer server;
        server.setReply(CheckPath, HttpTestServer::json(R"({"status":1,"database_name":"acme_prod"})"));
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));

        // The typed URL has spaces around it; base_url must later equal the bare URL, so input is
        // trimmed before it is stored.
        app.typeInto(app.item(QStringLiteral("urlFieldInput")), QStringLiteral("  ") + server.baseUrl() + QStringLiteral(" "));
        app.click(app.item(QStringLiteral("checkUrlButton")));
        QVERIFY(app.waitForRoute(QStringLiteral("/signin")));

        QCOMPARE(server.requests().size(), 1);
        const HttpTestServer::Request request = server.requests().constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        // The body must be exactly this one key; QJsonObject equality ignores key order.
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), QJsonObject({{"app_type", "quorvel"}}));
        QCOMPARE(app.storedPreference(QStringLiteral("base_url")).toString(), server.baseUrl());
        QCOMPARE(app.storedPreference(QStringLiteral("database_name")).toString(), QStringLiteral("acme_prod"));
        // Replaced, not covered: going back does not return to the URL screen.
        QCOMPARE(app.depth(), 1);
        // popRoute fails because nothing lies below "/signin".
        QVERIFY(!app.popRoute());
        QCOMPARE(app.currentRoute(), QStringLiteral("/signin"));
    }

    // Reached from sign-in through "Change URL": a new server that names no database must not
    // be paired with the old server's database.
    void acceptedWithoutDatabaseKeepsPreviousServer()
    {
        AppHarness app;
        HttpTestServer oldServer, newServer;
        newServer.setReply(CheckPath, HttpTestServer::json(R"({"status":1,"message":"ok"})"));
        // A stored server and database make the app open on sign-in instead.
        app.setPreference(QStringLiteral("base_url"), oldServer.baseUrl());
        app.setPreference(QStringLiteral("database_name"), QStringLiteral("old_db"));
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/signin")));
        app.click(app.item(QStringLiteral("changeUrlLink")));
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        // Depth 1 means the URL screen replaced sign-in rather than being pushed on top of it.
        QCOMPARE(app.depth(), 1);

        app.typeInto(app.item(QStringLiteral("urlFieldInput")), newServer.baseUrl());
        // The keypad Enter key starts a check just as Return does.
        app.pressKey(Qt::Key_Enter);
        QVERIFY(newServer.waitForRequests(1));
        QTRY_VERIFY(!busy(app));
        QCOMPARE(message(app), QStringLiteral("Failed to connect. Please check your URL."));
        QCOMPARE(app.currentRoute(), QStringLiteral("/"));
        // Both old values survive, so the new server is not stored without a database.
        QCOMPARE(app.storedPreference(QStringLiteral("base_url")).toString(), oldServer.baseUrl());
        QCOMPARE(app.storedPreference(QStringLiteral("database_name")).toString(), QStringLiteral("old_db"));
    }

    // Without a scheme the address is checked over HTTPS: a bare listener sees a TLS handshake
    // record first, closes, and the failure is shown with the hint to type http://.
    void bareHostIsCheckedOverHttps()
    {
        QTcpServer listener;
        // Port 0 lets the system pick a free port, which is read back through serverPort().
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        QByteArray firstBytes;
        connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            QTcpSocket *socket = listener.nextPendingConnection();
            // On the first data the listener keeps the bytes and aborts, so the app's request
            // fails. The socket is captured by value and freed with deleteLater once the handler
            // returns.
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                firstBytes += socket->readAll();
                socket->abort();
                socket->deleteLater();
            });
        });
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        // No scheme is typed, only host and port.
        app.typeInto(app.item(QStringLiteral("urlFieldInput")), QStringLiteral("127.0.0.1:%1").arg(listener.serverPort()));
        app.pressKey(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!firstBytes.isEmpty(), 5000);
        QCOMPARE(firstBytes.at(0), char(0x16)); // TLS handshake record
        // Loading ends once the aborted connection is reported as a failure.
        QTRY_VERIFY_WITH_TIMEOUT(!busy(app), 5000);
        // The worker learns that http:// may work; the program never tries it on its own.
        QVERIFY2(message(app).startsWith(QStringLiteral("Connection failed: A secure (https) connection")), qPrintable(message(app)));
        QVERIFY2(message(app).contains(QStringLiteral("http://")), qPrintable(message(app)));
        QVERIFY(!app.storedPreference(QStringLiteral("base_url")).isValid());
    }

    void busyButtonWaitsButEnterChecksAgain()
    {
        AppHarness app;
        HttpTestServer server;
        HttpTestServer::Reply slow = HttpTestServer::json(R"({"status":0,"message":"slow answer"})");
        slow.delayMs = 700;
        HttpTestServer::Reply quick = HttpTestServer::json(R"({"status":0,"message":"quick answer"})");
        quick.delayMs = 50;
        // Replies queued on one path are served in order: the first request gets the 700 ms slow
        // reply and the second gets the 50 ms quick one, so the second answers first.
        server.enqueueReply(CheckPath, slow);
        server.enqueueReply(CheckPath, quick);
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));

        app.typeInto(app.item(QStringLiteral("urlFieldInput")), server.baseUrl());
        QQuickItem *button = app.item(QStringLiteral("checkUrlButton"));
        app.click(button);
        QVERIFY(server.waitForRequests(1));
        QVERIFY(busy(app));
        QVERIFY(!button->isEnabled());
        QVERIFY(button->findChild<QQuickItem *>(QStringLiteral("busyIndicator"))->isVisible());
        // Starting a check clears the previous message.
        QCOMPARE(message(app), QString());

        app.click(button); // disabled: nothing happens
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), 1);

        // Clicking the field first so that Return goes to the input rather than the button.
        app.click(app.item(QStringLiteral("urlFieldInput")));
        app.pressKey(Qt::Key_Return); // Enter runs a second check meanwhile
        QVERIFY(server.waitForRequests(2));
        QTRY_COMPARE(message(app), QStringLiteral("quick answer"));
        // Loading is already off after the quick answer even though the slow request is still
        // open, so busy state is not kept per request.
        QVERIFY(!busy(app));
        // The slower first check finishes last and has the final word.
        QTRY_COMPARE_WITH_TIMEOUT(message(app), QStringLiteral("slow answer"), 3000);
        QVERIFY(!busy(app));
        // The button is enabled again once the last answer has arrived.
        QVERIFY(button->isEnabled());
    }

    // Checks fixed sizes and texts: a card at most 360 wide, a 180-wide logo, a button as wide as
    // the field, focus in the input on open, and a placeholder showing no scheme.
    void layout()
    {
        AppHarness app;
        QVERIFY(app.start());
        QVERIFY(app.waitForRoute(QStringLiteral("/")));
        QQuickItem *card = app.item(QStringLiteral("formCard"));
        QVERIFY(card->width() <= 360);
        QCOMPARE(app.item(QStringLiteral("logo"))->width(), 180.0);
        QCOMPARE(app.item(QStringLiteral("title"))->property("text").toString(), QStringLiteral("Client URL"));
        QCOMPARE(app.item(QStringLiteral("subtitle"))->property("text").toString(),
                 QStringLiteral("Enter your Quorvel server URL to connect."));
        QQuickItem *input = app.item(QStringLiteral("urlFieldInput"));
        // The placeholder suggests a bare host, which is checked over HTTPS when no scheme is
        // typed.
        QVERIFY(!input->property("placeholderText").toString().contains(QStringLiteral("://")));
        QVERIFY(input->hasActiveFocus());
        QCOMPARE(app.item(QStringLiteral("checkUrlButton"))->property("text").toString(), QStringLiteral("Check URL"));
        QCOMPARE(app.item(QStringLiteral("checkUrlButton"))->width(), app.item(QStringLiteral("urlField"))->width());
        QCOMPARE(app.item(QStringLiteral("versionLabel"))->property("text").toString(), QStringLiteral("v1.0"));

        // The smallest window tightens the card so its button stays in view, and the page still
        // reaches the whole card.
        app.window()->resize(360, 360);
        // Relies on the card's grandparent item being the scrolling page.
        QObject *flickable = card->parentItem()->parentItem();
        QTRY_VERIFY(app.isInView(app.item(QStringLiteral("checkUrlButton"))));
        // The content height must reach the card's bottom. For example, a card at y 20 with height
        // 400 needs a content height of at least 420 to be scrolled to in full.
        QVERIFY2(flickable->property("contentHeight").toReal() >= card->y() + card->height(),
                 qPrintable(QStringLiteral("content %1, card bottom %2").arg(flickable->property("contentHeight").toReal())
                                .arg(card->y() + card->height())));
    }
};

// Generates main() with the application object the quick view needs; the moc include is required
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestCheckUrlScreen)
#include "tst_check_url_screen.moc"
