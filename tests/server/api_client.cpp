/*
 * Sends JSON requests to the server under test and waits for each reply, returning status, raw
 * bytes, parsed object and any network error. get, post, postRaw and signIn all go through send.
 */
#include "api_client.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>

ApiClient::Reply ApiClient::get(const QString &path, const QString &key)
{
    return send("GET", path, {}, key);
}

ApiClient::Reply ApiClient::post(const QString &path, const QJsonObject &body, const QString &key)
{
    // The object is sent as compact JSON.
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), key);
}

ApiClient::Reply ApiClient::postRaw(const QString &path, const QByteArray &body, const QString &key)
{
    return send("POST", path, body, key);
}

QString ApiClient::signIn(const QString &login, const QString &password, const QString &db)
{
    const Reply r = post(QStringLiteral("/authenticate"),
                         {{QStringLiteral("db"), db}, {QStringLiteral("login"), login}, {QStringLiteral("password"), password}});
    // Empty when the answer has no access_token string.
    return r.body.value(QStringLiteral("access_token")).toString();
}

ApiClient::Reply ApiClient::send(const QByteArray &verb, const QString &path, const QByteArray &body, const QString &key)
{
    QNetworkRequest request(QUrl(m_base + path));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    // The Authorization header is sent only with a non-empty key.
    if (!key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    // Verbs other than GET go through sendCustomRequest with the body.
    QNetworkReply *reply = verb == "GET" ? m_nam.get(request) : m_nam.sendCustomRequest(request, verb, body);
    // A signal spy runs a real event loop; QTest::qWaitFor would sleep between rounds and
    // stretch every upload chunk by 10 ms.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(60000);
    }
    Reply out;
    // Status is 0 when no HTTP answer came.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.raw = reply->readAll();
    // A body that is not a JSON object gives an empty object; raw keeps the bytes.
    out.body = QJsonDocument::fromJson(out.raw).object();
    // The error text is kept only when no HTTP status came, so a 401 shows as its status alone.
    if (reply->error() != QNetworkReply::NoError && out.status == 0)
        out.networkError = reply->errorString();
    reply->deleteLater();
    return out;
}
