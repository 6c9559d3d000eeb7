// The HTTP client's limits against a server whose every byte the test writes itself: an answer
// that drips, one that comes after 70 s of the server's work, one of 1 GiB (streamed, never held).
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>

#include "await_task.h"
#include "common/clock.h"
#include "platform/http_client.h"
#include "process_memory.h"

using namespace std::chrono_literals;

namespace {

// Accepts one connection and reads the request; what is answered is up to the test.
class HandWrittenServer : public QObject
{
public:
    HandWrittenServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_request += m_socket->readAll(); });
            QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { streamMore(); });
            QObject::connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_closedByClient = true; });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(m_server.serverPort())); }
    // Until the head and the whole body announced in it are in.
    bool waitForRequest()
    {
        QDeadlineTimer deadline(10000);
        while (!requestComplete() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return requestComplete();
    }
    void write(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    // Sends `total` bytes of body in 64 KiB pieces, each when the previous left the socket.
    void stream(qint64 total)
    {
        m_toStream = total;
        streamMore();
    }
    qint64 streamed() const { return m_streamed; }
    bool closedByClient() const { return m_closedByClient; }

private:
    bool requestComplete() const
    {
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        qint64 length = 0;
        for (const QByteArray &line : m_request.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        return m_request.size() - end - 4 >= length;
    }
    void streamMore()
    {
        static const QByteArray piece(64 * 1024, ' ');
        if (m_socket->bytesToWrite() > 0 || m_streamed >= m_toStream || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        const qint64 n = std::min<qint64>(piece.size(), m_toStream - m_streamed);
        m_socket->write(piece.constData(), n);
        m_streamed += n;
    }

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_request;
    qint64 m_toStream = 0;
    qint64 m_streamed = 0;
    bool m_closedByClient = false;
};

} // namespace

class TestHttpLimits : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Clock::useRealTime(); }

    // An answer that drips a byte a second keeps the bytes moving, and is still given up once
    // the request's deadline has passed.
    void drippingAnswerIsGivenUpAtTheDeadline()
    {
        Clock::useVirtualTime();
        HandWrittenServer server;
        PendingTask<HttpResponse> call(Http::post(server.url(), {{"Content-Type", "application/json"}}, "{}"));
        QVERIFY(server.waitForRequest());
        server.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n");
        const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(Http::deadlineFor(2));
        std::chrono::seconds elapsed{0};
        while (!call.done() && elapsed < 2 * deadline) {
            server.write(" ");
            QTest::qWait(2);
            Clock::advance(1s);
            elapsed += 1s;
        }
        QVERIFY(call.wait(2000));
        QVERIFY(!call.value().ok);
        QVERIFY2(call.value().error.contains(QStringLiteral("not complete after %1 seconds").arg(deadline.count())),
                 qPrintable(call.value().error));
        QVERIFY(elapsed <= deadline + 1s);
    }

    // The server's own work, with the request sent in full and nothing moving yet, is not "no
    // progress": an answer after 70 s arrives.
    void answerAfterSeventySecondsArrives()
    {
        Clock::useVirtualTime();
        HandWrittenServer server;
        const QByteArray body(300 * 1024, 'x');
        PendingTask<HttpResponse> call(Http::post(server.url(), {{"Content-Type", "application/json"}}, body));
        QVERIFY(server.waitForRequest());
        QTest::qWait(20); // the client hears that its request went out
        for (int s = 0; s < 70; ++s)
            Clock::advance(1s);
        const QString early = call.done() ? call.value().error : QString();
        QVERIFY2(!call.done(), qPrintable(early));
        server.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 18\r\n\r\n{\"timesheet_id\":5}");
        QVERIFY(call.wait(3000));
        QVERIFY2(call.value().ok, qPrintable(call.value().error));
        QCOMPARE(call.value().body, QByteArray("{\"timesheet_id\":5}"));
    }

    // A 1 GiB answer is refused with a clear error after at most the cap has been read, whether
    // its length is announced or not; memory never holds it.
    void oversizedAnswerIsRefusedWithoutReadingIt_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("length not announced") << false;
    }
    void oversizedAnswerIsRefusedWithoutReadingIt()
    {
        QFETCH(bool, announced);
        constexpr qint64 gib = qint64(1) << 30;
        HandWrittenServer server;
        QVERIFY(resetPeak());
        const qint64 before = statusKiB("VmRSS");
        PendingTask<HttpResponse> call(Http::get(server.url(), {{"Accept", "application/json"}}));
        QVERIFY(server.waitForRequest());
        server.write(announced ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n"
                               : "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
        server.stream(gib);
        QVERIFY(call.wait(60000));
        QVERIFY(!call.value().ok);
        QVERIFY2(call.value().error.contains(QStringLiteral("larger than 4 MiB")), qPrintable(call.value().error));
        QVERIFY(server.streamed() < gib / 8);
        QVERIFY2(statusKiB("VmHWM") - before < 128 * 1024, "the answer was held in memory");
    }
};

QTEST_GUILESS_MAIN(TestHttpLimits)
#include "tst_http_limits.moc"
