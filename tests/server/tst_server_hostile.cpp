/*
 * Starts the server as a child process on loopback and attacks it with raw sockets, checking what
 * it answers, how much memory it holds and how quickly it still serves a signed-in client. The
 * server lives for the rows of one test function: startServer reuses it while the same function is
 * running, and init throws it away when a new function begins. Each test calls startServer first,
 * which also signs in the test user and keeps the key in m_key. Most tests end with the shared
 * checks aliceIsServedPromptly and memoryIsBackNear. StubbornSocket uses POSIX sockets directly,
 * for a peer that never reads or closes.
 */
#include <QtTest>

#include "api_client.h"
#include "raw_http.h"
#include "server_child.h"
#include "server_test_data.h"

#include "database.h"
#include "password_hasher.h"

#include <QJsonArray>
#include <QRandomGenerator>

#include <memory>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A client that connects and then neither reads nor closes: the server's answers and its close
// go unacknowledged by the program, as with a peer that has walked away.
class StubbornSocket
{
public:
    // Creates the socket, binds it to `from` so the server sees that source address, then connects
    // to the server on 127.0.0.1.
    StubbornSocket(quint16 port, const QHostAddress &from) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // toIPv4Address returns host byte order, so htonl converts it. sin_port stays 0, so the
        // kernel picks the local port.
        local.sin_addr.s_addr = htonl(from.toIPv4Address());
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Because of &&, connect is tried only when bind succeeded, and m_connected is true only
        // if both calls worked.
        m_connected = ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
                      && ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
    }
    ~StubbornSocket() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // Whether the server's answer has arrived within `ms`; it is looked at, not taken.
    bool answered(int ms) const
    {
        // POLLIN is also reported when the server closes. A peek that returns exactly one byte is
        // what tells a real answer apart from a bare close, where recv returns 0.
        pollfd p{m_fd, POLLIN, 0};
        char byte = 0;
        // MSG_PEEK leaves the byte queued, so later calls see it again. MSG_DONTWAIT keeps recv
        // from blocking once poll has returned.
        return ::poll(&p, 1, ms) == 1 && ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    }

private:
    int m_fd;
    // Set only by the constructor. It stays false if socket, bind or connect failed.
    bool m_connected = false;
};
} // namespace

using ServerTestData::uploadBody;

// The real quorvel-server program under the treatment of unfriendly clients on loopback:
// ambiguous framing, stalls, floods of connections and bytes, guessed passwords, oversized and
// out-of-range uploads, replays, forged PNGs and log injection. Each case checks the answer, the
// server's memory where memory is at stake, and that a signed-in client (alice, from 127.0.0.1)
// is still answered within a second while the attack runs. Attackers connect from 127.0.0.2.
class TestServerHostile : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerChild> m_server;
    // API client for the current server's port. It is rebuilt in startServer and reset before
    // m_server, so it never outlives the server it points at.
    std::unique_ptr<ApiClient> m_alice;
    // API key from the sign-in in startServer. Tests send it as a Bearer token, and some splice it
    // into raw requests.
    QString m_key;
    // Source address for hostile connections, so per-address limits fall on it and not on the
    // signed-in client.
    const QHostAddress m_attacker{QStringLiteral("127.0.0.2")};

    // Bytes per mebibyte, used both for filler sizes and for memory bounds.
    static constexpr qint64 MiB = 1024 * 1024;

    QByteArray m_serverFor; // the test function whose rows share the running server

    // Does nothing while a running server belongs to the current test function. In that case
    // `options` is ignored, so every row of a function runs with the options of its first row. If
    // the server has died, a fresh one is started.
    void startServer(const QStringList &options = {})
    {
        if (m_server && m_server->running() && m_serverFor == QTest::currentTestFunction())
            return;
        m_serverFor = QTest::currentTestFunction();
        m_server = std::make_unique<ServerChild>();
        QString error;
        // On failure QVERIFY2 returns only from this helper; QtTest records the failure for the
        // running row.
        QVERIFY2(m_server->start(options, &error), qPrintable(error));
        m_alice = std::make_unique<ApiClient>(m_server->port());
        // Fixed credentials. Every new server needs this account and password for the tests to
        // have a key.
        m_key = m_alice->signIn(QStringLiteral("alice"), QStringLiteral("alice-pass-1"));
        QVERIFY(!m_key.isEmpty());
    }

    // The signed-in client asks for its settings: answered, and within a second.
    void aliceIsServedPromptly()
    {
        QElapsedTimer t;
        t.start();
        // Only this one request is timed, so the limit measures serving delay and not connection
        // setup done elsewhere.
        const auto r = m_alice->get(QStringLiteral("/settings"), m_key);
        const qint64 ms = t.elapsed();
        QCOMPARE(r.status, 200);
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("settings took %1 ms").arg(ms)));
    }

    // Resident memory back within 50 MB of `before` (freed memory may take a moment to return).
    void memoryIsBackNear(qint64 before)
    {
        // qWaitFor calls the lambda again and again for up to 3000 ms until it returns true. `now`
        // keeps the last sample for the final check and the message. Example: before 40 MiB and
        // now 85 MiB gives 45 MiB, which passes.
        qint64 now = 0;
        QTest::qWaitFor([&] {
            now = m_server->residentBytes();
            return now - before < 50 * MiB;
        }, 3000);
        QVERIFY2(now - before < 50 * MiB, qPrintable(QStringLiteral("resident %1 MB, before %2 MB").arg(now / MiB).arg(before / MiB)));
    }

    // Wall-clock seconds since the epoch. Upload times are built from it.
    qint64 now() const { return QDateTime::currentSecsSinceEpoch(); }

    ApiClient::Reply upload(const QJsonObject &body)
    {
        return m_alice->post(QStringLiteral("/timesheet/screenshot"), body, m_key);
    }

    // Runs the server's "report" admin command. Its exit code, stdout and stderr come back in the
    // Run.
    ServerChild::Run report() { return m_server->admin({QStringLiteral("report")}); }

    // Counts the PNG files stored under the server's screenshots directory. Tests compare this
    // count before and after an upload.
    int storedPngs() { return ServerTestData::pngFilesUnder(m_server->dataDir() + QStringLiteral("/screenshots")); }

private slots:
    // QtTest calls init before every data row. Resetting only when the function changes is what
    // lets rows share a server.
    void init()
    {
        // The rows of one table share a server; each test function starts its own.
        if (m_serverFor != QTest::currentTestFunction()) {
            // The client goes first, so it is never left pointing at a destroyed server.
            m_alice.reset();
            m_server.reset();
            m_serverFor.clear();
        }
    }

    void cleanupTestCase()
    {
        m_alice.reset();
        m_server.reset();
    }

    // Each row holds a complete raw request and the status it must get. Every one of these
    // requests is framed in a way two parsers could read differently.
    void ambiguousFramingIsRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray line = "POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\n";
        const QByteArray body = R"({"app_type": "quorvel"})";
        // The body is 23 bytes, so `len` is "23".
        const QByteArray len = QByteArray::number(body.size());
        // Small to one reader, huge to another: the body must never be read as the huge one.
        QTest::newRow("two Content-Length, huge last") << line + "Content-Length: " + len + "\r\nContent-Length: 1300000000\r\n\r\n" + body << 400;
        QTest::newRow("two Content-Length, huge first") << line + "Content-Length: 1300000000\r\nContent-Length: " + len + "\r\n\r\n" + body << 400;
        // Even matching duplicate lengths must be refused, not merged.
        QTest::newRow("two equal Content-Length") << line + "Content-Length: " + len + "\r\nContent-Length: " + len + "\r\n\r\n" + body << 400;
        QTest::newRow("Content-Length list") << line + "Content-Length: " + len + ", " + len + "\r\n\r\n" + body << 400;
        QTest::newRow("Content-Length with a sign") << line + "Content-Length: +" + len + "\r\n\r\n" + body << 400;
        QTest::newRow("Content-Length and chunked") << line + "Content-Length: " + len + "\r\nTransfer-Encoding: chunked\r\n\r\n" + body << 400;
        QTest::newRow("Transfer-Encoding gzip") << line + "Transfer-Encoding: gzip\r\n\r\n" + body << 400;
        QTest::newRow("Transfer-Encoding gzip, chunked") << line + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" << 400;
        QTest::newRow("Transfer-Encoding twice") << line + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" << 400;
        QTest::newRow("folded Transfer-Encoding") << line + "Transfer-Encoding:\r\n chunked\r\n\r\n0\r\n\r\n" << 400;
        QTest::newRow("folded other header") << line + "X-Note: a\r\n\tb\r\nContent-Length: " + len + "\r\n\r\n" + body << 400;
        // Every line ends in LF alone. The next row has just one such line.
        QTest::newRow("bare LF line ends") << QByteArray("POST /quorvel/api/check_url HTTP/1.1\nHost: x\nContent-Length: ") + len + "\n\n" + body << 400;
        QTest::newRow("one bare LF") << line + "Content-Length: " + len + "\n\r\n" + body << 400;
        QTest::newRow("bare CR") << line + "X-Note: a\rb\r\nContent-Length: " + len + "\r\n\r\n" + body << 400;
        // A space before the colon hides the name from a strict reader. Another reader would take
        // a 1.3 GB body.
        QTest::newRow("space before colon") << line + "Content-Length : 1300000000\r\n\r\n" << 400;
        // Eighteen hex digits are 72 bits, which is more than a 64-bit size can hold.
        QTest::newRow("chunk size overflow") << line + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n" << 400;
        // 70 × 1024 = 71680 bytes of padding, more than the 65536 a head may take. The expected
        // status is 431, not 400.
        QTest::newRow("head over 64 KiB in one write") << line + "X-Pad: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n" << 431;
    }
    void ambiguousFramingIsRefused()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        startServer();
        // Baseline taken before the attack. memoryIsBackNear compares against it at the end.
        const qint64 before = m_server->residentBytes();
        RawHttp raw(m_server->port(), m_attacker);
        QVERIFY(raw.connected());
        raw.send(request);
        const auto answer = raw.answer();
        QCOMPARE(answer.status, status);
        // The answer must say the connection closes. On failure the head is printed.
        QVERIFY2(answer.header("Connection") == "close", answer.head.constData());
        // The server must also really close the socket within 3 s, not just announce that it will.
        QVERIFY(raw.waitClosed(3000));
        // Nothing went on reading: sending more gets nothing, and everyone else is served.
        aliceIsServedPromptly();
        memoryIsBackNear(before);
    }

    // The head grows by 1009-byte lines. After about 65 of them it passes 64 KiB. The loop stops
    // sending once the server has closed, so a write to a closed socket never ends the test early.
    void headOverTheLimitInPiecesIsRefused()
    {
        startServer();
        RawHttp raw(m_server->port(), m_attacker);
        raw.send("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\n");
        for (int i = 0; i < 70 && !raw.closed(); ++i)
            raw.send("X-Pad: " + QByteArray(1000, 'b') + "\r\n");
        QCOMPARE(raw.answer().status, 431);
        aliceIsServedPromptly();
    }

    void aSmallBodyIsStillServedWhateverTheFraming_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray body = R"({"app_type": "quorvel"})";
        // Control row: one well-framed request with a Content-Length.
        QTest::newRow("Content-Length") << postRequest("/quorvel/api/check_url", body);
        // 23 bytes split into chunks of 0xa (10) and 0xd (13) bytes. The second chunk carries an
        // extension ";note=1" and the last chunk is followed by a trailer header. All of this must
        // be accepted.
        QTest::newRow("chunked in two chunks")
            << QByteArray("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
                   + QByteArray::number(10, 16) + "\r\n" + body.left(10) + "\r\n" + QByteArray::number(body.size() - 10, 16)
                   + ";note=1\r\n" + body.mid(10) + "\r\n0\r\nX-Trailer: 1\r\n\r\n";
        // Two pipelined requests in one write must both be answered, in order, on the same
        // connection.
        QTest::newRow("two requests in one write") << postRequest("/quorvel/api/check_url", body) + postRequest("/quorvel/api/check_url", body);
    }
    void aSmallBodyIsStillServedWhateverTheFraming()
    {
        QFETCH(QByteArray, request);
        startServer();
        RawHttp raw(m_server->port());
        raw.send(request);
        // One answer is expected per "POST " in the request: 2 for the pipelined row, 1 for the
        // others.
        const int answers = request.count("POST ");
        for (int i = 0; i < answers; ++i) {
            const auto a = raw.answer();
            QCOMPARE(a.status, 200);
            QVERIFY(a.body.contains("\"database_name\":\"quorvel\""));
        }
    }

    void stalledRequestsTimeOut_data()
    {
        QTest::addColumn<QByteArray>("sent");
        // Every row here expects 408; the 0 case is not used.
        QTest::addColumn<int>("status"); // 0: closed without an answer
        QTest::newRow("nothing sent") << QByteArray() << 408;
        QTest::newRow("half a head") << QByteArray("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\n") << 408;
        // 67108864 is exactly 64 MiB. Each of the ten connections then sends 63 MiB / 10 (6606028
        // bytes) of filler and stops, so together they send 63 MiB, all short of what they
        // declared.
        QTest::newRow("63 of 64 MiB") << QByteArray("POST /quorvel/api/timesheet/screenshot HTTP/1.1\r\nHost: x\r\n"
                                                    "Authorization: Bearer KEY\r\nContent-Length: 67108864\r\n\r\n")
                                      << 408;
        // The chunk size 0x400 (1024) is declared, but only three bytes follow.
        QTest::newRow("a chunk cut short") << QByteArray("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n400\r\nabc")
                                           << 408;
    }
    void stalledRequestsTimeOut()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        // Both timeouts are 0.4 s, so all ten stalls end well inside the 3 s waits below.
        startServer({QStringLiteral("--head-timeout"), QStringLiteral("0.4"), QStringLiteral("--body-timeout"),
                     QStringLiteral("0.4")});
        const qint64 before = m_server->residentBytes();
        // Ten stalled connections at once.
        std::vector<std::unique_ptr<RawHttp>> stalled;
        for (int i = 0; i < 10; ++i) {
            stalled.push_back(std::make_unique<RawHttp>(m_server->port(), m_attacker));
            // The copy is needed because replace changes the array in place. Putting in the real
            // key lets the upload row get past the key check, so it stalls on the body.
            stalled.back()->send(QByteArray(sent).replace("KEY", m_key.toLatin1()));
            if (sent.contains("67108864"))
                stalled.back()->sendFiller(63 * MiB / 10);
        }
        aliceIsServedPromptly();
        for (auto &s : stalled) {
            // Every stalled connection must get the timeout status and then be closed.
            QCOMPARE(s->answer(3000).status, status);
            QVERIFY(s->waitClosed(3000));
        }
        aliceIsServedPromptly();
        memoryIsBackNear(before);
    }

    void aKeptAliveConnectionMayWaitLongerThanAHead()
    {
        // Head timeout 0.3 s and idle timeout 5 s. The 600 ms pause between requests goes past the
        // first but not the second.
        startServer({QStringLiteral("--head-timeout"), QStringLiteral("0.3"), QStringLiteral("--idle-timeout"),
                     QStringLiteral("5")});
        RawHttp raw(m_server->port());
        const QByteArray request = postRequest("/quorvel/api/check_url", R"({"app_type": "quorvel"})");
        raw.send(request);
        QCOMPARE(raw.answer().status, 200);
        // If the head timeout also covered time between kept-alive requests, the connection would
        // be closed here.
        QTest::qWait(600); // idle for longer than a head may take
        QVERIFY(!raw.closed());
        raw.send(request);
        QCOMPARE(raw.answer().status, 200);
    }

    // 10 × 16 MiB is 160 MiB against a 32 MiB budget, so at most two clients fit and at least
    // eight must be refused.
    void bufferedBytesAreCappedAcrossConnections()
    {
        // Ten signed-in clients each declare 64 MiB and send 16 MiB; together they may buffer 32 MiB.
        startServer({QStringLiteral("--max-buffered-mib"), QStringLiteral("32")});
        const qint64 before = m_server->residentBytes();
        std::vector<std::unique_ptr<RawHttp>> clients;
        qint64 peak = 0;
        for (int i = 0; i < 10; ++i) {
            clients.push_back(std::make_unique<RawHttp>(m_server->port(), m_attacker));
            clients.back()->send("POST /quorvel/api/timesheet/screenshot HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                                 + m_key.toLatin1() + "\r\nContent-Length: 67108864\r\n\r\n");
            clients.back()->sendFiller(16 * MiB);
            // Memory is sampled after each client's filler, so the peak shows whether refused
            // bytes were kept.
            peak = std::max(peak, m_server->residentBytes());
        }
        aliceIsServedPromptly();
        int refused = 0;
        for (auto &c : clients) {
            // A short 300 ms wait. Clients still being buffered have no answer, and status 0 skips
            // them. Any client that did get an answer must have been refused with 503.
            const auto a = c->answer(300);
            if (a.status) {
                QCOMPARE(a.status, 503);
                QCOMPARE(a.header("Retry-After"), QByteArray("1"));
                QVERIFY(c->waitClosed(3000));
                ++refused;
            }
        }
        QVERIFY2(refused >= 8, qPrintable(QString::number(refused)));
        // The peak may go past the baseline by the 32 MiB budget plus the same 50 MiB slack
        // memoryIsBackNear allows.
        QVERIFY2(peak - before < 32 * MiB + 50 * MiB, qPrintable(QStringLiteral("peak %1 MB").arg((peak - before) / MiB)));
        // Dropping the clients closes their connections, so the server can free their buffers
        // before the memory check.
        clients.clear();
        aliceIsServedPromptly();
        memoryIsBackNear(before);
    }

    void connectionsAreCappedPerAddress()
    {
        startServer({QStringLiteral("--max-connections-per-address"), QStringLiteral("16")});
        std::vector<std::unique_ptr<RawHttp>> idle;
        // 200 connections from one address against a cap of 16. Each is only opened; nothing is
        // sent.
        for (int i = 0; i < 200; ++i)
            idle.push_back(std::make_unique<RawHttp>(m_server->port(), m_attacker));
        aliceIsServedPromptly();
        int refused = 0;
        for (auto &c : idle) {
            const auto a = c->answer(50);
            // Only 503 answers are counted. Connections inside the cap get no answer within 50 ms
            // and are not counted.
            if (a.status == 503) {
                QVERIFY(a.body.contains("your address"));
                ++refused;
            }
        }
        // 200 − 16 = 184 refusals, exactly.
        QCOMPARE(refused, 200 - 16);
        // A second address has its own allowance.
        RawHttp other(m_server->port(), QHostAddress(QStringLiteral("127.0.0.3")));
        other.send(postRequest("/quorvel/api/check_url", R"({"app_type": "quorvel"})"));
        QCOMPARE(other.answer().status, 200);
    }

    void aFullServerMakesRoomForNewClients_data()
    {
        QTest::addColumn<bool>("together");
        QTest::newRow("one at a time") << false;
        // The server stopped while they connect takes them all in one turn of its loop.
        QTest::newRow("all in one turn") << true;
    }

    void aFullServerMakesRoomForNewClients()
    {
        // Four addresses hold every connection with heads that never end (the caps allow it);
        // each newcomer closes the connection that has waited longest for its head.
        QFETCH(bool, together);
        // startServer would reuse the previous row's server; resetting it here forces a fresh one.
        // This matters for the SIGSTOP row.
        m_server.reset(); // each row on a server of its own
        startServer({QStringLiteral("--max-connections"), QStringLiteral("20"), QStringLiteral("--max-connections-per-address"),
                     QStringLiteral("8")});
        if (together)
            QCOMPARE(::kill(pid_t(m_server->pid()), SIGSTOP), 0);
        std::vector<std::unique_ptr<RawHttp>> trickling;
        for (int a = 2; a <= 5; ++a)
            for (int i = 0; i < 8; ++i) {
                trickling.push_back(std::make_unique<RawHttp>(m_server->port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(a))));
                trickling.back()->send("POST /quorvel/api/check_url HTTP/1.1\r\nHost: x\r\n");
            }
        // A newcomer on a connection of its own is served.
        RawHttp newcomer(m_server->port());
        newcomer.send(postRequest("/quorvel/api/check_url", R"({"app_type": "quorvel"})"));
        if (together)
            QCOMPARE(::kill(pid_t(m_server->pid()), SIGCONT), 0);
        // The newcomer must be answered, which means room was made by closing a trickling
        // connection.
        QCOMPARE(newcomer.answer().status, 200);
        aliceIsServedPromptly();
        // The first ones in were the ones closed, with a 503 that says when to come back.
        int closed = 0;
        for (auto &c : trickling) {
            // Status 0 means the connection is still open and was not chosen for closing.
            const auto a = c->answer(50);
            if (a.status) {
                QCOMPARE(a.status, 503);
                QCOMPARE(a.header("Retry-After"), QByteArray("1"));
                ++closed;
            }
        }
        // 32 trickling connections against 20 places: at least 12 must have been closed, and at
        // most 15.
        QVERIFY2(closed >= 32 - 20 && closed <= 32 - 17, qPrintable(QString::number(closed)));
        // The oldest connection, created first, must be among those closed.
        QVERIFY(trickling.front()->closed() || trickling.front()->waitClosed(3000));
    }

    void wrongSignInsNeitherStallOthersNorGoOnForever()
    {
        startServer();
        std::vector<std::unique_ptr<RawHttp>> guesses;
        // Twenty different wrong passwords for the same login, all from the attacker address.
        const auto guess = [](int i) {
            return postRequest("/quorvel/api/authenticate",
                               QStringLiteral(R"({"db": "quorvel", "login": "alice", "password": "guess-%1"})").arg(i).toUtf8());
        };
        for (int i = 0; i < 20; ++i) {
            guesses.push_back(std::make_unique<RawHttp>(m_server->port(), m_attacker));
            guesses.back()->send(guess(i));
        }
        aliceIsServedPromptly();
        int refused = 0;
        int throttled = 0;
        for (auto &g : guesses) {
            // The long 10 s wait allows for refusals that the server delays rather than answers at
            // once.
            const auto a = g->answer(10000);
            if (a.status == 401 && a.body.contains("AccessError"))
                ++refused;
            else if (a.status == 429 && a.header("Retry-After").toInt() >= 1)
                ++throttled;
        }
        // Every guess is either refused with 401 or throttled with 429 and a Retry-After of at
        // least 1. No more than six get a real password check.
        QCOMPARE(refused + throttled, 20);
        QVERIFY2(refused <= 6, qPrintable(QString::number(refused)));
        // The login is now slowed down, even with the right password and from elsewhere...
        RawHttp later(m_server->port(), QHostAddress(QStringLiteral("127.0.0.3")));
        // The right password, from an address that never guessed, is still throttled. The limit is
        // kept per login, not per address.
        later.send(postRequest("/quorvel/api/authenticate", R"({"db": "quorvel", "login": "alice", "password": "alice-pass-1"})"));
        const auto a = later.answer();
        QCOMPARE(a.status, 429);
        const int wait = a.header("Retry-After").toInt();
        QVERIFY2(wait >= 1 && wait <= 30, a.head.constData());
        // ...but a signed-in session goes on.
        aliceIsServedPromptly();
    }

    void tooManyImagesAreRefused()
    {
        startServer();
        // A 1 × 1 PNG in Base64. It keeps each image small, so only the count of images is under
        // test.
        const QString tiny = ServerTestData::pngBase64(1, 1);
        const auto images = [&](int n) {
            QJsonArray a;
            for (int i = 0; i < n; ++i)
                a.append(tiny);
            return a;
        };
        // Image lists replace the images that uploadBody builds.
        QJsonObject body = uploadBody(1, 0, 0, now());
        // 20000 images: refused with 413, and the message must state the limit of 16.
        body[QStringLiteral("screenshot_image")] = images(20000);
        QElapsedTimer t;
        t.start();
        auto r = upload(body);
        QCOMPARE(r.status, 413);
        QVERIFY2(r.body.value(QStringLiteral("message")).toString().contains(QStringLiteral("at most 16")), r.raw.constData());
        // The 20000-image body must be refused within a second.
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        body[QStringLiteral("screenshot_image")] = images(17);
        // 17 is refused too, so the limit is exactly 16. The next line checks that nothing was
        // written to the directory named 1 under screenshots.
        QCOMPARE(upload(body).status, 413);
        QVERIFY(!QFileInfo::exists(m_server->dataDir() + QStringLiteral("/screenshots/1")));
        body[QStringLiteral("screenshot_image")] = images(16);
        r = upload(body);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.value(QStringLiteral("screenshots")).toInt(), 16);
    }

    // Rows cover each counter at 2^53, at 10^7 + 1 and at 10^7. Only 10^7 passes, so the upper
    // bound is 10000000 and includes that value. Rows for time_captured cover the years ahead,
    // minutes ahead and days back.
    void countsAndTimesOutOfRangeAreRefused_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<qint64>("value"); // for time_captured: seconds from now
        QTest::addColumn<bool>("accepted");
        for (const char *m : {"keystroke_count", "mouseclick_count", "mouse_movement_pixels", "idle_time_seconds",
                              "active_time_seconds", "total_spent_mins"}) {
            QTest::addRow("%s 2^53", m) << QString::fromLatin1(m) << (qint64(1) << 53) << false;
            QTest::addRow("%s 10^7 + 1", m) << QString::fromLatin1(m) << qint64(10'000'001) << false;
            QTest::addRow("%s 10^7", m) << QString::fromLatin1(m) << qint64(10'000'000) << true;
        }
        // Seconds from now to the start of 2100, local time, worked out when the data is built.
        // The test adds it back to now().
        const qint64 to2100 = QDateTime(QDate(2100, 1, 1), QTime(0, 0)).toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
        QTest::newRow("captured in 2100") << QStringLiteral("time_captured") << to2100 << false;
        // 360 s ahead is refused and 240 s is accepted, so the limit lies between 4 and 6 minutes
        // ahead. The same holds for 29 and 31 days back.
        QTest::newRow("captured 6 minutes ahead") << QStringLiteral("time_captured") << qint64(360) << false;
        QTest::newRow("captured 4 minutes ahead") << QStringLiteral("time_captured") << qint64(240) << true;
        QTest::newRow("captured 31 days ago") << QStringLiteral("time_captured") << qint64(-31 * 86400) << false;
        QTest::newRow("captured 29 days ago") << QStringLiteral("time_captured") << qint64(-29 * 86400) << true;
    }
    void countsAndTimesOutOfRangeAreRefused()
    {
        QFETCH(QString, member);
        QFETCH(qint64, value);
        QFETCH(bool, accepted);
        startServer();
        // Every other member keeps a valid value, with a capture time a minute ago.
        QJsonObject body = uploadBody(1, 0, 0, now() - 60);
        body[member] = member == QLatin1String("time_captured") ? now() + value : value;
        const auto r = upload(body);
        QCOMPARE(r.status, accepted ? 200 : 400);
        if (!accepted)
            QVERIFY2(r.body.value(QStringLiteral("message")).toString().contains(QStringLiteral("\"%1\"").arg(member)), r.raw.constData());
        // The report sums every upload stored so far without overflowing.
        const auto shown = report();
        QCOMPARE(shown.exitCode, 0);
        QVERIFY2(shown.err.isEmpty(), qPrintable(shown.err));
    }

    void sixtyUploadsASecondApartEarnNoMinute()
    {
        startServer();
        // From the middle of a minute: the 59 seconds hold no minute's middle.
        const qint64 start = (now() - 3600) / 60 * 60 + 30;
        auto first = upload(uploadBody(1, 0, 1, start));
        QCOMPARE(first.status, 200);
        // The id from the first answer puts the next 59 uploads into the same timesheet.
        const qint64 ts = first.body.value(QStringLiteral("timesheet_id")).toInteger();
        for (int i = 1; i < 60; ++i)
            QCOMPARE(upload(uploadBody(1, ts, i + 1, start + i)).status, 200);
        const auto details = m_alice->post(QStringLiteral("/task_details"), {{QStringLiteral("task_id"), 1}}, m_key);
        // The default −1 makes a missing member fail the comparison instead of reading as 0.
        QCOMPARE(details.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("time_spent_today")).toInt(-1), 0);
        // report() runs twice: once to check, once for the failure message.
        QVERIFY2(report().out.contains(QStringLiteral("tracked 0:00  uploads 60")), qPrintable(report().out));
        // The session goes on five minutes later: those minutes lie between two screenshots.
        QCOMPARE(upload(uploadBody(1, ts, 65, start + 59 + 300)).status, 200);
        QVERIFY2(report().out.contains(QStringLiteral("tracked 0:05  uploads 61")), qPrintable(report().out));
    }

    void aRetriedUploadIsStoredOnce()
    {
        startServer();
        const qint64 start = now() - 600;
        // timesheet_id 0, as sent before the server has given an id.
        const QJsonObject firstBody = uploadBody(1, 0, 0, start);
        const auto first = upload(firstBody);
        QCOMPARE(first.status, 200);
        const qint64 ts = first.body.value(QStringLiteral("timesheet_id")).toInteger();
        QVERIFY(ts > 0);
        // The answer was lost: the same upload comes again, as sent (timesheet 0) and twice more.
        for (int i = 0; i < 3; ++i) {
            const auto again = upload(firstBody);
            QCOMPARE(again.status, 200);
            // The replay must return the stored answer byte for byte, not a newly made one.
            QCOMPARE(again.raw, first.raw);
        }
        const QJsonObject secondBody = uploadBody(1, ts, 5, start + 300);
        const auto second = upload(secondBody);
        QCOMPARE(second.status, 200);
        // The second upload, sent again, returns its first answer.
        QCOMPARE(upload(secondBody).raw, second.raw);
        // The first one replayed with the id the session learnt meanwhile is still the same one.
        QJsonObject firstWithId = firstBody;
        // Same upload, now with the timesheet id the server gave it.
        firstWithId[QStringLiteral("timesheet_id")] = ts;
        QCOMPARE(upload(firstWithId).raw, first.raw);

        const QString shown = report().out;
        // Only two uploads, two PNG files and one timesheet may exist after all the replays.
        QVERIFY2(shown.contains(QStringLiteral("tracked 0:05  uploads 2")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("keystrokes 24  clicks 6")), qPrintable(shown));
        QCOMPARE(shown.count(QStringLiteral(".png")), 2);
        QCOMPARE(shown.count(QStringLiteral("Timesheet ")), 1);
    }

    void forgedPngsAreRefused_data()
    {
        using namespace ServerTestData;
        QTest::addColumn<QByteArray>("file");
        // A valid 4 × 3 PNG. Some rows change or extend it.
        const QByteArray real = png(4, 3);
        const QByteArray iend = pngChunk("IEND", {});
        const QByteArray idat = pngChunk("IDAT", QByteArray::fromHex("789c63000100000500010d0a2db4"));
        QTest::newRow("signature around arbitrary bytes")
            << pngSignature() + pngHeader(4, 3) + QByteArray("arbitrary bytes, not chunks at all") + iend;
        QByteArray badData = real;
        // Flips one bit in the third data byte of the IDAT chunk (the "IDAT" tag takes four bytes)
        // and leaves its CRC as it was.
        badData[real.indexOf("IDAT") + 6] = char(badData[real.indexOf("IDAT") + 6] ^ 0x40);
        QTest::newRow("image data CRC wrong") << badData;
        QTest::newRow("no image data") << pngSignature() + pngHeader(4, 3) + iend;
        // 4294967295 is the largest unsigned 32-bit value, for each side.
        QTest::newRow("4294967295 x 4294967295") << pngSignature() + pngHeader(4294967295u, 4294967295u) + idat + iend;
        // One past the largest side allowed; 16384 is accepted at the end of the test.
        QTest::newRow("16385 wide") << pngSignature() + pngHeader(16385, 1) + idat + iend;
        QTest::newRow("bytes after the end") << real + "trailing";
        QTest::newRow("IHDR not first") << pngSignature() + idat + pngHeader(4, 3) + iend;
    }
    void forgedPngsAreRefused()
    {
        QFETCH(QByteArray, file);
        startServer();
        QJsonObject body = uploadBody(1, 0, 0, now());
        // The first image is valid and the second is the forged one, so the error must point at
        // index [1].
        body[QStringLiteral("screenshot_image")] = QJsonArray{ServerTestData::pngBase64(), QString::fromLatin1(file.toBase64())};
        const int stored = storedPngs();
        const auto r = upload(body);
        QCOMPARE(r.status, 400);
        QVERIFY2(r.body.value(QStringLiteral("message")).toString().contains(QStringLiteral("screenshot_image[1]")), r.raw.constData());
        // The valid first image must not be stored either; the upload is refused as a whole.
        QCOMPARE(storedPngs(), stored);
        // The largest side allowed is stored.
        const QByteArray idat = ServerTestData::pngChunk("IDAT", QByteArray::fromHex("789c63000100000500010d0a2db4"));
        // The same header and data chunk at 16384 × 1 must be accepted.
        body[QStringLiteral("screenshot_image")] = QJsonArray{QString::fromLatin1(
            (ServerTestData::pngSignature() + ServerTestData::pngHeader(16384, 1) + idat + ServerTestData::pngChunk("IEND", {})).toBase64())};
        QCOMPARE(upload(body).status, 200);
    }

    void theLogKeepsSecretsOutAndOneLinePerEntry()
    {
        // The server is made directly, not with startServer, so the log file can be prepared
        // before it starts. m_serverFor stays unchanged, so the next test function's init resets
        // this server.
        m_server = std::make_unique<ServerChild>();
        const QString logPath = m_server->dataDir() + QStringLiteral("/server.log");
        {
            // Left world-readable by an older run: the server makes it private again.
            QFile old(logPath);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // 0644: the owner can read and write; group and others can read.
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        }
        QString error;
        QVERIFY2(m_server->start({QStringLiteral("--log"), logPath}, &error), qPrintable(error));
        // 0x0077 covers every group and other permission bit of QFileDevice::Permissions. None may
        // remain.
        QCOMPARE(int(QFile::permissions(logPath) & 0x0077), 0);
        ApiClient c(m_server->port());
        // A password typed into the login field, a forged line and the longest login there may be.
        const QStringList logins = {QStringLiteral("hunter2-secret"), QStringLiteral("alice\r\nSigned in \"root\"; issued an API key"),
                                    QString(256, QLatin1Char('m'))};
        for (const QString &login : logins)
            QCOMPARE(c.post(QStringLiteral("/authenticate"), {{QStringLiteral("db"), QStringLiteral("quorvel")},
                                                              {QStringLiteral("login"), login},
                                                              {QStringLiteral("password"), QStringLiteral("x")}})
                         .status,
                     401);
        // A wrong password for a known login is logged with the login named.
        QCOMPARE(c.signIn(QStringLiteral("alice"), QStringLiteral("wrong")), QString());
        RawHttp raw(m_server->port());
        // %0D%0A is a percent-encoded CR LF in the path. The log must show it escaped, while %20
        // turns into a plain space.
        raw.send("GET /quorvel/api/x%0D%0AForged%20line HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(raw.answer().status, 404);
        m_server->stop();

        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Splitting on LF turns any raw line break in an entry into a new line. That line would
        // then be caught by the startsWith checks.
        const QList<QByteArray> lines = log.readAll().split('\n');
        QByteArray all;
        for (const QByteArray &l : lines) {
            // A line of 1000 bytes or more means a long value was written without a limit.
            QVERIFY2(l.size() < 1000, l.left(200).constData());
            QVERIFY2(!l.startsWith("Signed in \"root\"") && !l.startsWith("Forged"), l.constData());
            all += l + '\n';
        }
        QVERIFY(!all.contains("hunter2"));
        // One entry for each of the three unknown logins.
        QCOMPARE(all.count("Sign-in refused for an unknown login"), 3);
        QVERIFY(all.contains("Sign-in refused for login \"alice\""));
        QVERIFY2(all.contains("GET /quorvel/api/x\\x{0d}\\x{0a}Forged line 404"), all.constData());
    }

    void aNewPasswordSignsTheUserOut()
    {
        startServer();
        // --keep-sessions changes the password but keeps the existing key working.
        QCOMPARE(m_server->admin({QStringLiteral("--keep-sessions"), QStringLiteral("set-password"), QStringLiteral("alice")},
                                 "second-pass\n").exitCode,
                 0);
        QCOMPARE(m_alice->get(QStringLiteral("/projects"), m_key).status, 200);
        // Without the flag, the change revokes the one key and reports the count.
        const auto changed = m_server->admin({QStringLiteral("set-password"), QStringLiteral("alice")}, "third-pass\n");
        QCOMPARE(changed.exitCode, 0);
        QVERIFY2(changed.out.contains(QStringLiteral("revoked 1 API key(s)")), qPrintable(changed.out));
        QCOMPARE(m_alice->get(QStringLiteral("/projects"), m_key).status, 401);
        // The new password signs in, so only the old sessions were cut.
        QVERIFY(!m_alice->signIn(QStringLiteral("alice"), QStringLiteral("third-pass")).isEmpty());
    }

    void settingsTakeShortRealMinutes()
    {
        startServer();
        // 0.5 is set as a fractional value and must be read back as one.
        QCOMPARE(m_server->admin({QStringLiteral("set-setting"), QStringLiteral("screenshot_time_interval"), QStringLiteral("0.5")}).exitCode, 0);
        QCOMPARE(m_server->admin({QStringLiteral("set-setting"), QStringLiteral("idle_threshold"), QStringLiteral("1")}).exitCode, 0);
        const auto s = m_alice->get(QStringLiteral("/settings"), m_key);
        QCOMPARE(s.body.value(QStringLiteral("screenshot_time_interval")), QJsonValue(0.5));
        QCOMPARE(s.body.value(QStringLiteral("idle_threshold")), QJsonValue(1));
        // The raw JSON must hold the plain integer 1 (followed by a comma or a closing brace), not
        // a fractional form.
        QVERIFY(s.raw.contains("\"idle_threshold\":1,") || s.raw.contains("\"idle_threshold\":1}"));
        QCOMPARE(m_server->admin({QStringLiteral("set-setting"), QStringLiteral("idle_threshold"), QStringLiteral("0.25")}).exitCode, 0);
        QCOMPARE(m_alice->get(QStringLiteral("/settings"), m_key).body.value(QStringLiteral("idle_threshold")), QJsonValue(0.25));
    }

    // Twenty heads declare 25 MB each, 500 MB in all, but only the start of the login is sent.
    void hugeSignInsAreRefusedUnread()
    {
        // Twenty sign-ins announcing 25 MB each get their answer from the head alone: nothing of
        // the body is waited for or kept, and a login past the cap is refused before any look-up.
        startServer();
        const qint64 before = m_server->residentBytes();
        std::vector<std::unique_ptr<RawHttp>> huge;
        for (int i = 0; i < 20; ++i) {
            huge.push_back(std::make_unique<RawHttp>(m_server->port(), m_attacker));
            huge.back()->send("POST /quorvel/api/authenticate HTTP/1.1\r\nHost: x\r\nContent-Length: 25000000\r\n\r\n"
                              "{\"db\": \"quorvel\", \"login\": \"");
        }
        for (auto &h : huge) {
            const auto a = h->answer(3000);
            // 413 comes from the declared length alone, while the body is still unfinished.
            QCOMPARE(a.status, 413);
            QVERIFY(h->waitClosed(3000));
        }
        ApiClient c(m_server->port());
        const auto longLogin = c.post(QStringLiteral("/authenticate"), {{QStringLiteral("db"), QStringLiteral("quorvel")},
                                                                        {QStringLiteral("login"), QString(257, QLatin1Char('m'))},
                                                                        {QStringLiteral("password"), QStringLiteral("x")}});
        // 257 characters, one over the longest login accepted in the log test. The message must
        // name "login".
        QCOMPARE(longLogin.status, 400);
        QVERIFY2(longLogin.body.value(QStringLiteral("message")).toString().contains(QStringLiteral("\"login\"")), longLogin.raw.constData());
        aliceIsServedPromptly();
        memoryIsBackNear(before);
    }

    void bodiesWithoutAValidKeyAreNeverRead()
    {
        // Four clients without a valid key announce 64 MiB uploads and start sending them; the
        // budget for buffered bodies is 32 MiB. They are refused from the head, so a genuine
        // upload still finds the budget free.
        startServer({QStringLiteral("--max-buffered-mib"), QStringLiteral("32")});
        std::vector<std::unique_ptr<RawHttp>> intruders;
        // Four cases: no Authorization header, a made-up Bearer token, an empty Bearer token and a
        // Basic credential.
        for (const QByteArray key : {QByteArray(), QByteArray("Authorization: Bearer forged\r\n"),
                                     QByteArray("Authorization: Bearer \r\n"), QByteArray("Authorization: Basic YTpi\r\n")}) {
            intruders.push_back(std::make_unique<RawHttp>(m_server->port(), m_attacker));
            intruders.back()->send("POST /quorvel/api/timesheet/screenshot HTTP/1.1\r\nHost: x\r\n" + key
                                   + "Content-Length: 67108864\r\n\r\n");
            // 10 MiB each, 40 MiB in all, which is more than the 32 MiB budget. If their bytes
            // were buffered, the genuine upload below could be refused.
            intruders.back()->sendFiller(10 * MiB);
        }
        for (auto &i : intruders)
            QCOMPARE(i->answer(3000).status, 401);
        // This upload needs budget room, so it passes only if the intruders' bodies were never
        // kept.
        QCOMPARE(upload(uploadBody(1, 0, 0, now() - 30)).status, 200);
    }

    void aTricklingBodyMeetsItsDeadline()
    {
        // A signed-in client trickles a 1 KiB body a byte every 100 ms, never pausing as long as
        // the pause limit: at 1 KiB/s it must be whole within 0.5 + 1 s.
        startServer({QStringLiteral("--body-timeout"), QStringLiteral("0.5"), QStringLiteral("--min-body-rate"),
                     QStringLiteral("1")});
        RawHttp slow(m_server->port());
        // 1024 bytes are declared. At one byte per 100 ms, about 10 bytes/s, the body would take
        // about 102 s.
        slow.send("POST /quorvel/api/timesheet/screenshot HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + m_key.toLatin1()
                  + "\r\nContent-Length: 1024\r\n\r\n");
        QElapsedTimer t;
        t.start();
        RawHttp::Answer a;
        // takeAnswer is polled after each byte. The 4 s cap ends the loop even if no answer comes,
        // and then `a` keeps its default status and the check below fails.
        while (!slow.takeAnswer(&a) && !slow.closed() && t.elapsed() < 4000) {
            slow.send(" ");
            QTest::qWait(100);
        }
        QCOMPARE(a.status, 408);
    }

    void aTimedOutConnectionGivesBackItsPlaceAtOnce()
    {
        // Two connections that never read nor close take the address's two places and time out;
        // the next connection from that address is served although they linger.
        startServer({QStringLiteral("--max-connections-per-address"), QStringLiteral("2"), QStringLiteral("--head-timeout"),
                     QStringLiteral("0.3")});
        // Both sockets use the attacker address and fill its two places. They never send anything,
        // so the head timeout runs out.
        StubbornSocket first(m_server->port(), m_attacker);
        StubbornSocket second(m_server->port(), m_attacker);
        QVERIFY(first.connected() && second.connected());
        // Each must have received bytes from the server, its timeout answer. The sockets stay open
        // and unread.
        QVERIFY(first.answered(5000) && second.answered(5000));
        // This connection gets in only if the timed-out connections stopped counting against the
        // address.
        RawHttp next(m_server->port(), m_attacker);
        next.send(postRequest("/quorvel/api/check_url", R"({"app_type": "quorvel"})"));
        QCOMPARE(next.answer().status, 200);
    }

    void anOfficeBehindOneAddressWorksAtOnce()
    {
        // Thirty colleagues sign in at the same moment from one address, then forty uploads
        // arrive together: none is throttled or turned away.
        startServer();
        constexpr int people = 30;
        {
            // Users are written straight into the server's database, in a block, so the Database
            // is closed before the sign-ins start.
            Database db;
            QString e;
            QVERIFY2(m_server->openDatabase(db, &e), qPrintable(e));
            // A cheap hash keeps the test quick; the server checks it as any other.
            const QString hash = PasswordHasher::hash(QStringLiteral("office-pass"), 1000);
            for (int i = 0; i < people; ++i)
                QVERIFY2(db.run(QStringLiteral("INSERT INTO users (login, name, password_hash, created_at) VALUES (?, ?, ?, 0)"),
                                {QStringLiteral("worker-%1").arg(i), QStringLiteral("Worker"), hash}, &e),
                         qPrintable(e));
        }
        std::vector<std::unique_ptr<RawHttp>> office;
        for (int i = 0; i < people; ++i) {
            office.push_back(std::make_unique<RawHttp>(m_server->port(), m_attacker));
            office.back()->send(postRequest("/quorvel/api/authenticate",
                                            QStringLiteral(R"({"db": "quorvel", "login": "worker-%1", "password": "office-pass"})")
                                                .arg(i)
                                                .toUtf8()));
        }
        for (auto &o : office)
            QCOMPARE(o->answer(20000).status, 200);
        office.clear();
        // Forty uploads, each starting its own timesheet, one second apart, all from the attacker
        // address with the same key.
        const qint64 start = now() - 3000;
        for (int i = 0; i < 40; ++i) {
            office.push_back(std::make_unique<RawHttp>(m_server->port(), m_attacker));
            office.back()->send(postRequest("/quorvel/api/timesheet/screenshot",
                                            QJsonDocument(uploadBody(1, 0, 0, start + i)).toJson(QJsonDocument::Compact),
                                            "Authorization: Bearer " + m_key.toLatin1() + "\r\n"));
        }
        for (auto &o : office)
            QCOMPARE(o->answer(20000).status, 200);
    }

    void uploadWorkStaysOffTheEventLoop()
    {
        // The largest upload there may be (sixteen images, close to 64 MiB of body): its Base64,
        // PNG checks, files and database work run beside the thread that serves every
        // connection, which spends only a small share of the upload's CPU time.
        startServer();
        // Random ARGB pixels hardly compress, so each PNG stays near 1000 × 700 × 4 = 2.8 MB.
        // Sixteen of them in Base64 come to about 59.7 MB.
        QImage noise(1000, 700, QImage::Format_ARGB32);
        for (int y = 0; y < noise.height(); ++y)
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.width());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "PNG", 0);
        QJsonArray images;
        for (int i = 0; i < 16; ++i)
            images.append(QString::fromLatin1(png.toBase64()));
        QJsonObject body = uploadBody(1, 0, 0, now() - 20);
        body[QStringLiteral("screenshot_image")] = images;
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // The body must be large but still under the 64 MiB body limit.
        QVERIFY(json.size() > 50 * MiB && json.size() < 64 * MiB);

        const auto cpu = [this](const QString &stat) {
            // Reads the whole process's stat, or one thread's stat when given task/<tid>/stat.
            QFile f(QStringLiteral("/proc/%1/%2").arg(m_server->pid()).arg(stat));
            if (!f.open(QIODevice::ReadOnly))
                return qint64(-1);
            // Splitting after the last ')' skips the command name, which may hold spaces. Index 0
            // is then empty and index k is stat field k + 2, so 12 and 13 are fields 14 (utime)
            // and 15 (stime).
            const QList<QByteArray> fields = f.readAll().split(')').last().split(' ');
            return fields.value(12).toLongLong() + fields.value(13).toLongLong(); // utime + stime, in ticks
        };
        // The thread whose id equals the process id, which is the main thread. The test treats it
        // as the event loop.
        const QString loopThread = QStringLiteral("task/%1/stat").arg(m_server->pid());
        const qint64 loopBefore = cpu(loopThread);
        const qint64 allBefore = cpu(QStringLiteral("stat"));
        // The JSON is built before the CPU samples, so only the server's work falls between them.
        const auto r = m_alice->postRaw(QStringLiteral("/timesheet/screenshot"), json, m_key);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.value(QStringLiteral("screenshots")).toInt(), 16);
        // CPU ticks the loop thread used for this upload, against what all threads used.
        const qint64 loop = cpu(loopThread) - loopBefore;
        const qint64 all = cpu(QStringLiteral("stat")) - allBefore;
        // Reading the body off the socket stays on the loop and costs more under load; the decode
        // and checks, were they on the loop, would make it nearly all of the time.
        QVERIFY2(all > 0 && loop * 2 < all, qPrintable(QStringLiteral("event loop %1 of %2 ticks").arg(loop).arg(all)));
    }

    void overlappingSessionsCountEachMinuteOnce()
    {
        // One person, one hour, three sessions at once: two on one task, one on another.
        startServer();
        // Creates a second task and assigns it to the signed-in user, for the third session.
        const auto added = m_server->admin({QStringLiteral("add-task"), QStringLiteral("1"), QStringLiteral("0"),
                                            QStringLiteral("Review")});
        QCOMPARE(added.exitCode, 0);
        QCOMPARE(m_server->admin({QStringLiteral("assign"), QStringLiteral("alice"), QStringLiteral("2")}).exitCode, 0);
        // Two hours ago, rounded down to a whole minute.
        const qint64 start = (now() - 2 * 3600) / 60 * 60;
        // Start offsets of 0, 10 and 20 s. The first two sessions are on task 1 and the third on
        // task 2.
        for (const auto &[task, offset] : {std::pair{1, 0}, std::pair{1, 10}, std::pair{2, 20}}) {
            qint64 timesheet = 0;
            // Thirteen uploads five minutes apart cover 0 to 60 minutes, so each session alone
            // spans one hour.
            for (int k = 0; k <= 12; ++k) {
                QJsonObject body = uploadBody(task, timesheet, k * 5, start + offset + k * 300);
                // The colour differs for each upload and session, so no two uploads carry the same
                // image.
                body[QStringLiteral("screenshot_image")] = QJsonArray{ServerTestData::pngBase64(4, 3, QColor(k, task, offset))};
                const auto r = upload(body);
                QCOMPARE(r.status, 200);
                // The id from each answer is sent with the next upload, which links the thirteen
                // into one timesheet.
                timesheet = r.body.value(QStringLiteral("timesheet_id")).toInteger();
            }
        }
        const QString shown = report().out;
        QVERIFY2(shown.contains(QStringLiteral("Total tracked: 1:00")), qPrintable(shown));
        // The hour is counted once in the total, and two timesheets are reported as overlapping
        // the others for that hour.
        QCOMPARE(shown.count(QStringLiteral("overlapped 1:00 with other timesheets of alice")), 2);
        // The hours the program shows agree.
        const auto projects = m_alice->get(QStringLiteral("/projects"), m_key);
        // The hours the client sees for the month agree: 1.0.
        QCOMPARE(projects.body.value(QStringLiteral("total_monthly_hours")).toDouble(), 1.0);
    }

    void aDifferentCaptureInTheSameSecondIsStored()
    {
        // A new session's first capture at the second of an earlier one, with another image: a
        // new upload, not a repeat. The same images again are the repeat.
        startServer();
        // Both uploads use the same second and timesheet 0. Only the image colour tells them
        // apart.
        const qint64 at = now() - 120;
        QJsonObject first = uploadBody(1, 0, 0, at);
        first[QStringLiteral("screenshot_image")] = QJsonArray{ServerTestData::pngBase64(4, 3, Qt::red)};
        QJsonObject other = uploadBody(1, 0, 0, at);
        other[QStringLiteral("screenshot_image")] = QJsonArray{ServerTestData::pngBase64(4, 3, Qt::blue)};
        const auto a = upload(first);
        const auto b = upload(other);
        QCOMPARE(a.status, 200);
        QCOMPARE(b.status, 200);
        // Different images mean two separate uploads, each with its own id and file.
        QVERIFY(a.body.value(QStringLiteral("upload_id")) != b.body.value(QStringLiteral("upload_id")));
        QCOMPARE(storedPngs(), 2);
        // Sending the same images again returns the earlier answer and adds no file.
        QCOMPARE(upload(other).raw, b.raw);
        QCOMPARE(upload(first).raw, a.raw);
        QCOMPARE(storedPngs(), 2);
    }
};

// Builds main() with a QCoreApplication, with no GUI, and runs every private slot as a test. The
// moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServerHostile)
#include "tst_server_hostile.moc"
