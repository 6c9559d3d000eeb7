/*
 * Reads an HTTP/1.x request head strictly. findEnd scans the bytes received so far for the blank
 * line, and fails at once on a bare LF or on a CR followed by anything but LF. parse then splits
 * the head into lines, checks the request line and each header, and records the framing fields
 * (Content-Length, chunked, Expect, Connection), appending every accepted header with its name in
 * lower case. parse also calls path to refuse any target it cannot decode. Callers run findEnd
 * first and pass parse the bytes before the index it returns.
 */
#include "http_head.h"

#include <QUrl>

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool isDigits(QByteArrayView s)
{
    if (s.isEmpty() || s.size() > 18) // more digits could overflow a 64-bit count
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Strips only spaces and tabs from both ends, so " \tchunked " gives "chunked".
QByteArray trimmedOws(QByteArray v)
{
    qsizetype b = 0;
    qsizetype e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t'))
        ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t'))
        --e;
    return v.mid(b, e - b);
}

} // namespace

qsizetype HttpHead::findEnd(const QByteArray &bytes, qsizetype from, bool *bad)
{
    // Starting at `from` lets a caller resume where an earlier, incomplete scan stopped; a
    // negative `from` starts at 0.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // A LF at index 0, or one not preceded by CR, is a bare LF.
        if (c == '\n' && (i == 0 || bytes.at(i - 1) != '\r')) {
            *bad = true;
            return -1;
        }
        // A CR is judged only once the next byte has arrived, so a CR as the last byte waits for
        // more input instead of failing.
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) != '\n') {
            *bad = true;
            return -1;
        }
        // The check above already guarantees a CR at i-1. For "GET / HTTP/1.1\r\n\r\n", i is 17
        // and 14 is returned, the index of the first CR, so the head leaves out the CRLF of its
        // last line.
        if (c == '\n' && i >= 3 && bytes.at(i - 2) == '\n' && bytes.at(i - 3) == '\r')
            return i - 3;
    }
    return -1;
}

std::optional<HttpHead> HttpHead::parse(const QByteArray &head, QString *problem)
{
    auto refuse = [problem](const QString &why) {
        *problem = why;
        return std::nullopt;
    };
    const QList<QByteArray> lines = head.split('\n');
    // Every line but the last ends in CR (findEnd refused bare LF already; check again here).
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].endsWith('\r'))
            return refuse(QStringLiteral("Lines must end with CRLF"));
    // line(i) drops the trailing CR of every line but the last, which already ends without one.
    auto line = [&](qsizetype i) {
        const QByteArray &l = lines[i];
        return i + 1 < lines.size() ? l.chopped(1) : l;
    };
    if (head.contains('\0'))
        return refuse(QStringLiteral("Malformed request head"));

    HttpHead h;
    // Splitting on single spaces makes a doubled space or a missing part give a count other than
    // 3, so such lines are refused.
    const QList<QByteArray> requestLine = line(0).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty())
        return refuse(QStringLiteral("Malformed request line"));
    h.method = requestLine[0];
    h.target = requestLine[1];
    if (requestLine[2] == "HTTP/1.1")
        h.http10 = false;
    else if (requestLine[2] == "HTTP/1.0")
        h.http10 = true;
    else
        return refuse(QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are served"));
    // HTTP/1.1 defaults to keep-alive and HTTP/1.0 to close; a Connection header below may
    // override either.
    h.keepAlive = !h.http10;

    int transferEncodings = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray l = line(i);
        if (l.startsWith(' ') || l.startsWith('\t'))
            return refuse(QStringLiteral("Folded header lines are not accepted"));
        const qsizetype colon = l.indexOf(':');
        // colon <= 0 refuses both an empty name and a line with no colon at all (indexOf gives
        // -1); a space before the colon is not a token character, so that is refused too.
        if (colon <= 0 || !isToken(QByteArrayView(l).first(colon)))
            return refuse(QStringLiteral("Malformed header line"));
        const QByteArray name = l.left(colon).toLower();
        const QByteArray value = trimmedOws(l.mid(colon + 1));
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return refuse(QStringLiteral("Control characters in header \"%1\"").arg(QString::fromLatin1(name)));
        if (name == "content-length") {
            // A second Content-Length is refused even when it repeats the same value.
            if (h.contentLength)
                return refuse(QStringLiteral("More than one Content-Length"));
            if (!isDigits(value))
                return refuse(QStringLiteral("Invalid Content-Length"));
            // isDigits allows at most 18 digits, so toLongLong cannot overflow; leading zeros
            // pass, so "007" reads as 7.
            h.contentLength = value.toLongLong();
        } else if (name == "transfer-encoding") {
            // Counts Transfer-Encoding lines: a second one is refused, and so is any value other
            // than "chunked" in any letter case.
            if (++transferEncodings > 1 || value.compare("chunked", Qt::CaseInsensitive) != 0)
                return refuse(QStringLiteral("Transfer-Encoding must be exactly \"chunked\""));
            h.chunked = true;
        } else if (name == "expect") {
            if (value.compare("100-continue", Qt::CaseInsensitive) != 0)
                return refuse(QStringLiteral("Unsupported Expect"));
            h.expectContinue = true;
        } else if (name == "connection") {
            // Unknown options are ignored; when both close and keep-alive appear, the later one
            // wins.
            for (const QByteArray &option : value.toLower().split(',')) {
                const QByteArray o = trimmedOws(option);
                if (o == "close")
                    h.keepAlive = false;
                else if (o == "keep-alive")
                    h.keepAlive = true;
            }
        }
        h.headers.append({name, value});
    }
    if (h.chunked && h.contentLength)
        return refuse(QStringLiteral("Both Content-Length and Transfer-Encoding"));
    if (h.chunked && h.http10)
        return refuse(QStringLiteral("Chunked bodies need HTTP/1.1"));
    // The decoded path is used here only to validate the target; the head keeps the raw target.
    if (!path(h.target))
        return refuse(QStringLiteral("Malformed request target"));
    return h;
}

std::optional<QString> HttpHead::path(const QByteArray &target)
{
    if (!target.startsWith('/'))
        return std::nullopt;
    // Bytes at or below space, and DEL or above, are refused, so the raw target is printable ASCII
    // with no spaces.
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return std::nullopt;
    const qsizetype query = target.indexOf('?');
    const QByteArray raw = query < 0 ? target : target.left(query);
    const QByteArray decoded = QByteArray::fromPercentEncoding(raw);
    const QString text = QString::fromUtf8(decoded);
    // fromUtf8 replaces invalid sequences, so the round trip differs for bytes that are not UTF-8:
    // "%FF" decodes to one byte that comes back as three.
    if (text.toUtf8() != decoded) // not UTF-8
        return std::nullopt;
    return text;
}
