/*
 * Drives the server-address screen. checkUrl starts the checkServer coroutine, which first
 * validates the typed address and then asks ApiService whether a server answers there. When the
 * server accepts and names its database, the coroutine saves the address and the database name,
 * then emits serverChecked. Any other outcome leaves a message in errorMessage. isLoading is
 * raised for the network part and lowered on each exit after it.
 */
#include "screens/check_url_screen.h"

#include "services/api_message_text.h"
#include "services/api_service.h"
#include "common/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <exception>

namespace {

const char *const FailedToConnect = QT_TRANSLATE_NOOP("CheckUrlScreen", "Failed to connect. Please check your URL.");
// A password in the address would be stored and sent in the clear; sign-in asks for it instead.
const char *const UserInfoRefused = QT_TRANSLATE_NOOP("CheckUrlScreen", "Enter the address without a user name or password (the part before \"@\"); you sign in on the next screen.");

bool hasUserInfo(const QString &url)
{
    // The address is parsed after ApiService::normalizeUrl. Any user name or password before "@"
    // makes the user info non-empty.
    return !QUrl(ApiService::normalizeUrl(url)).userInfo().isEmpty();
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
    // The empty handler only lets the task run to completion without being awaited; its result is
    // not used.
    QCoro::connect(checkServer(), this, [] {});
}

QCoro::Task<> CheckUrlScreen::checkServer()
{
    // The screen may be destroyed during any co_await, and the QPointer turns null when that
    // happens. Each later access to the screen goes through self after checking it.
    QPointer<CheckUrlScreen> self(this);
    const QString url = m_url.trimmed();
    if (url.isEmpty()) {
        setErrorMessage(tr("Please enter a URL"));
        co_return;
    }
    if (hasUserInfo(url)) {
        setErrorMessage(tr(UserInfoRefused));
        co_return;
    }
    setIsLoading(true);
    setErrorMessage(QString());

    QString message;
    try {
        // A failure can come back as an unsuccessful result or as a thrown exception, and both
        // paths end in a message.
        const ApiResult<ServerCheck> result = co_await ApiService::checkUrl(url);
        if (result.isSuccess() && result.value().accepted) {
            // Store the address only together with the database it serves: a new address
            // kept with the previous server's database name would sign in to the wrong one.
            const std::optional<QString> databaseName = result.value().databaseName;
            if (!databaseName) {
                message = tr(FailedToConnect);
            } else {
                co_await ApiService::saveUrl(url);
                co_await ApiService::saveDatabaseName(*databaseName);
                if (self) {
                    self->setIsLoading(false);
                    emit self->serverChecked();
                }
                co_return;
            }
        } else {
            // A refusing server's own message is shown when it sent one; otherwise the generic
            // "Invalid URL" is shown.
            const QString serverMessage = result.isSuccess() ? result.value().message : result.message();
            message = serverMessage.isEmpty() ? tr("Invalid URL") : ApiMessageText::shown(serverMessage);
        }
    } catch (const std::exception &e) {
        logLine(lcScreens, QStringLiteral("Error in _checkUrl: ") + QString::fromUtf8(e.what()));
        message = tr(FailedToConnect);
    }
    // Every failure path ends here, and the message and busy flag are set only while the screen
    // still exists.
    if (!self)
        co_return;
    self->setErrorMessage(message);
    self->setIsLoading(false);
}
