#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

// Why a call to the tracking server gave no value. Callers decide by the kind, never by the
// message, which is only for the user and the log.
enum class ApiErrorKind {
    NotSignedIn,     // no stored address or key: no request was made
    SessionExpired,  // the server answered 401: the stored key is gone
    Network,         // no answer: no connection, an address that is no URL, a cut reply
    Server,          // the server answered with a failing status, or refused the sign-in
    MalformedAnswer, // a 200 whose body, or a record in it, cannot be read
};

// What a call to the tracking server ended with: its value, or the error kind and message.
// A success may carry a message of its own (sign-out: "Logged out locally").
template <typename T>
class ApiResult
{
public:
    // A value read from the server's answer.
    static ApiResult withAnswer(T value, const QJsonObject &answer)
    {
        ApiResult result;
        result.m_value = std::move(value);
        result.m_answer = answer;
        result.m_hasAnswer = true;
        return result;
    }
    // A value with a message of its own instead of an answer.
    static ApiResult withMessage(T value, const QString &message)
    {
        ApiResult result;
        result.m_value = std::move(value);
        result.m_message = message;
        return result;
    }
    static ApiResult failure(ApiErrorKind kind, const QString &message)
    {
        ApiResult result;
        result.m_errorKind = kind;
        result.m_message = message;
        return result;
    }
    // The same failure for another value type.
    template <typename U>
    static ApiResult failureOf(const ApiResult<U> &other)
    {
        return failure(*other.errorKind(), other.message());
    }

    bool isSuccess() const { return m_value.has_value(); }
    const T &value() const { return *m_value; } // only on success
    std::optional<ApiErrorKind> errorKind() const { return m_errorKind; }
    const QString &message() const { return m_message; }
    // The server's answer as it came (empty for calls that make no request or failed).
    const QJsonObject &answer() const { return m_answer; }

    // How the log lines show the result: {success: true, data: {...}} or {success: false,
    // message: ...}.
    QJsonObject logObject() const;
    QString logText() const;

private:
    std::optional<T> m_value;
    std::optional<ApiErrorKind> m_errorKind;
    QString m_message;
    QJsonObject m_answer;
    bool m_hasAnswer = false;

    template <typename>
    friend class ApiResult;
};

QJsonObject apiResultLogObject(bool success, bool hasAnswer, const QJsonObject &answer, const QString &message);
QString apiResultLogText(const QJsonObject &logObject);

template <typename T>
QJsonObject ApiResult<T>::logObject() const
{
    return apiResultLogObject(isSuccess(), isSuccess() && m_hasAnswer, m_answer, m_message);
}

template <typename T>
QString ApiResult<T>::logText() const
{
    return apiResultLogText(logObject());
}
