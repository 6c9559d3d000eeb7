#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>

// A real HTTP client for the server tests: sends one request with QNetworkAccessManager and
// waits for the answer.
class ApiClient
{
public:
    explicit ApiClient(quint16 port) : m_base(QStringLiteral("http://127.0.0.1:%1/quorvel/api").arg(port)) {}

    struct Reply
    {
        int status = 0; // 0: no HTTP answer
        QJsonObject body;
        QByteArray raw;
        QString networkError;
    };

    Reply get(const QString &path, const QString &key = {});
    Reply post(const QString &path, const QJsonObject &body, const QString &key = {});
    Reply postRaw(const QString &path, const QByteArray &body, const QString &key = {});

    // Signs in and answers the access token (empty on failure).
    QString signIn(const QString &login, const QString &password, const QString &db = QStringLiteral("quorvel"));

private:
    Reply send(const QByteArray &verb, const QString &path, const QByteArray &body, const QString &key);

    QString m_base;
    QNetworkAccessManager m_nam;
};
