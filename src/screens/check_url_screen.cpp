#include "screens/check_url_screen.h"

#include "services/api_service.h"
#include "common/log.h"

#include <QPointer>
#include <QUrl>

#include <exception>

namespace {

const QString FailedToConnect = QStringLiteral("Failed to connect. Please check your URL.");
// A password in the address would be stored and sent in the clear; sign-in asks for it instead.
const QString UserInfoRefused = QStringLiteral("Enter the address without a user name or password (the part before \"@\"); you sign in on the next screen.");

bool hasUserInfo(const QString &url)
{
    return !QUrl(ApiService::normalizeUrl(url)).userInfo().isEmpty();
}

bool isNumberOne(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() == 1.0;
    default:
        return false;
    }
}

} // namespace

CheckUrlScreen::CheckUrlScreen(QObject *parent) : QObject(parent) {}

void CheckUrlScreen::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
}

void CheckUrlScreen::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void CheckUrlScreen::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void CheckUrlScreen::checkUrl()
{
    QCoro::connect(_checkUrl(), this, [] {});
}

QCoro::Task<> CheckUrlScreen::_checkUrl()
{
    QPointer<CheckUrlScreen> self(this);
    const QString url = m_url.trimmed();
    if (url.isEmpty()) {
        setErrorMessage(QStringLiteral("Please enter a URL"));
        co_return;
    }
    if (hasUserInfo(url)) {
        setErrorMessage(UserInfoRefused);
        co_return;
    }
    setIsLoading(true);
    setErrorMessage(QString());

    QString message;
    try {
        const QVariantMap answer = co_await ApiService::checkUrl(url);
        const QVariant databaseName = answer.value(QStringLiteral("database_name"));
        if (isNumberOne(answer.value(QStringLiteral("status")))) {
            // Store the address only together with the database it serves: a new address
            // kept with the previous server's database name would sign in to the wrong one.
            if (databaseName.typeId() != QMetaType::QString) {
                message = FailedToConnect;
            } else {
                co_await ApiService::saveUrl(url);
                co_await ApiService::saveDatabaseName(databaseName.toString());
                if (self) {
                    self->setIsLoading(false);
                    emit self->serverChecked();
                }
                co_return;
            }
        } else {
            const QVariant serverMessage = answer.value(QStringLiteral("message"));
            message = serverMessage.isNull() || serverMessage.toString().isEmpty()
                ? QStringLiteral("Invalid URL")
                : serverMessage.toString();
        }
    } catch (const std::exception &e) {
        logLine(lcScreens, QStringLiteral("Error in _checkUrl: ") + QString::fromUtf8(e.what()));
        message = FailedToConnect;
    }
    if (!self)
        co_return;
    self->setErrorMessage(message);
    self->setIsLoading(false);
}
