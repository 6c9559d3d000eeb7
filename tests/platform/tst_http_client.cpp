/*
 * Checks Http::get and Http::post against a local HttpTestServer made fresh for each test
 * function. Headers and bodies arrive as given, every HTTP status comes back as an answer with ok
 * set, redirects are reported but not followed, and transport failures come back with ok false and
 * an error text. The two deadline tests switch the program clock to virtual time so they can move
 * a request up to or past its limit without waiting. storeResult fills a shared optional when the
 * task ends, so the test can advance the clock while the request is still pending.
 */
#include <QtTest>


#include "http_test_server.h"
#include "common/clock.h"
#include "platform/http_client.h"

using namespace std::chrono_literals;

class TestHttpClient : public QObject
{
    Q_OBJECT
    std::unique_ptr<HttpTestServer> m_server;

    // Joins the base URL and the path as plain text, so path has to start with a slash.
    QUrl url(const QString &path) const { return QUrl(m_server->baseUrl() + path); }


private slots:
    void init() { m_server = std::make_unique<HttpTestServer>(); }
    // Runs even when a test stops early at a failed check, so real time is always restored before
    // the next test.
    void cleanup()
    {
        Clock::useRealTime();
        m_server.reset();
    }

    void getSendsHeadersInOrderAndNoBody()
    {
        m_server->setReply("/a", HttpTestServer::json("{\"x\":1}"));
        const HttpHeaders headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Authorization", "Bearer t"}};
        const auto r = awaitTask(Http::get(url("/a"), headers));
        QVERIFY(r);
        QVERIFY(r->ok);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->body, QByteArray("{\"x\":1}"));
        QCOMPARE(m_server->requests().size(), 1);
        const auto req = m_server->requests().first();
        QCOMPARE(req.method, QByteArray("GET"));
        QCOMPARE(req.path, QStringLiteral("/a"));
        QVERIFY(req.body.isEmpty());
        // Only the three headers this test sets are compared in order; any others the client adds
        // are filtered out. The lookup by lowercase name shows that the server matches header
        // names case-insensitively.
        QList<QByteArray> ours;
        for (const auto &h : req.headers)
            if (h.first == "Content-Type" || h.first == "Accept" || h.first == "Authorization")
                ours << h.first;
        QCOMPARE(ours, (QList<QByteArray>{"Content-Type", "Accept", "Authorization"}));
        QCOMPARE(req.header("authorization"), QByteArray("Bearer t"));
    }

    void postCarriesMultiMegabyteBodyIntact()
    {
        m_server->setReply("/up", HttpTestServer::json("{}"));
        QByteArray body(6 * 1024 * 1024, 'A');
        // Marks every 4093rd byte with a letter so that a shifted, dropped or repeated chunk fails
        // the comparison. Byte 0 gets 'a', and byte 4093 gets 'l' (4093 mod 26 is 11).
        for (int i = 0; i < body.size(); i += 4093)
            body[i] = char('a' + i % 26);
        const auto r = awaitTask(Http::post(url("/up"), {{"Content-Type", "application/json"}}, body), 30000);
        QVERIFY(r && r->ok);
        QCOMPARE(r->status, 200);
        QCOMPARE(m_server->requests().first().method, QByteArray("POST"));
        QVERIFY(m_server->requests().first().body == body);
    }

    void everyStatusIsAnAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("204") << 204 << QByteArray();
        QTest::newRow("400") << 400 << QByteArray("bad");
        QTest::newRow("401") << 401 << QByteArray("{\"detail\":\"AccessError\"}");
        QTest::newRow("403") << 403 << QByteArray("no");
        QTest::newRow("404") << 404 << QByteArray("missing");
        QTest::newRow("500") << 500 << QByteArray("boom");
        QTest::newRow("503") << 503 << QByteArray("later");
    }

    void everyStatusIsAnAnswer()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server->setReply("/s", HttpTestServer::json(body, status));
        const auto r = awaitTask(Http::post(url("/s"), {{"Content-Type", "application/json"}}, "{}"));
        QVERIFY(r);
        // Even 4xx and 5xx replies must come back with ok set. If one does not, its error text is
        // shown.
        QVERIFY2(r->ok, qPrintable(r->error));
        QCOMPARE(r->status, status);
        QCOMPARE(r->body, body);
    }

    void redirectIsReportedNotFollowed()
    {
        HttpTestServer::Reply moved;
        moved.status = 301;
        moved.headers = {{"Location", (m_server->baseUrl() + "/elsewhere").toUtf8()}};
        m_server->setReply("/old", moved);
        m_server->setReply("/elsewhere", HttpTestServer::json("{}"));
        const auto r = awaitTask(Http::get(url("/old"), {}));
        QVERIFY(r && r->ok);
        QCOMPARE(r->status, 301);
        // Gives a redirect the client might follow a chance to reach the server before the
        // requests are counted.
        QCoreApplication::processEvents();
        QCOMPARE(m_server->requests().size(), 1);
    }

    void transportFailuresAreNotAnswers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("reset mid-answer") << "reset";
        QTest::newRow("tls to a plain server") << "tls";
        QTest::newRow("unsupported scheme") << "scheme";
        QTest::newRow("invalid url") << "invalid";
    }

    void transportFailuresAreNotAnswers()
    {
        QFETCH(QString, kind);
        QUrl target;
        if (kind == "refused") {
            target = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(HttpTestServer::closedPort()));
        } else if (kind == "reset") {
            HttpTestServer::Reply r = HttpTestServer::json(QByteArray(200000, 'x'));
            r.resetMidBody = true;
            m_server->setReply("/x", r);
            target = url("/x");
        } else if (kind == "tls") {
            m_server->setReply("/x", HttpTestServer::json("{}"));
            target = QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(m_server->port()));
        } else if (kind == "scheme") {
            target = QUrl(QStringLiteral("ftp://127.0.0.1/x"));
        } else {
            // The space in the host makes this URL invalid in strict parsing.
            target = QUrl(QStringLiteral("http://exa mple.org/x"), QUrl::StrictMode);
        }
        // The long timeout covers failures such as the reset, which arrive only after real network
        // activity.
        const auto r = awaitTask(Http::get(target, {}), 20000);
        QVERIFY(r);
        QVERIFY(!r->ok);
        QVERIFY(!r->error.isEmpty());
    }

    // A server that takes the request and never answers is given up at the request's deadline.
    void silentServerIsGivenUpAtTheDeadline()
    {
        Clock::useVirtualTime();
        HttpTestServer::Reply silent;
        silent.neverAnswer = true;
        m_server->setReply("/hang", silent);
        auto result = std::make_shared<std::optional<HttpResponse>>();
        awaittask_detail::storeResult(Http::post(url("/hang"), {{"Content-Type", "application/json"}}, "{}"), result);
        QVERIFY(m_server->waitForRequests(1));
        QTest::qWait(50); // let the upload finish in real time
        // One second short of the deadline there must still be no result; the final second crosses
        // it.
        Clock::advance(Http::deadlineFor(2) - 1s);
        QVERIFY(!result->has_value());
        Clock::advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 2000);
        QVERIFY(!(*result)->ok);
        QVERIFY2((*result)->error.contains(QStringLiteral("timed out")), qPrintable((*result)->error));
    }

    void slowAnswerWithinTheLimitArrives()
    {
        Clock::useVirtualTime();
        HttpTestServer::Reply slow = HttpTestServer::json("{\"ok\":true}");
        // The 300 ms delay runs in real time. Advancing the virtual clock by 59 seconds must not
        // trip the deadline, and the reply has up to 3 real seconds to arrive.
        slow.delayMs = 300;
        m_server->setReply("/slow", slow);
        auto result = std::make_shared<std::optional<HttpResponse>>();
        awaittask_detail::storeResult(Http::get(url("/slow"), {}), result);
        QVERIFY(m_server->waitForRequests(1));
        Clock::advance(59s);
        QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 3000);
        QVERIFY((*result)->ok);
        QCOMPARE((*result)->body, QByteArray("{\"ok\":true}"));
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
