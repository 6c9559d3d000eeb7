/*
 * Holds the sign-in form's fields and messages as QML properties and runs the sign-in as a
 * coroutine. Each setter emits its change signal only when the value differs, so repeated writes
 * do not refresh bindings. signIn and passwordSubmitted both lead to submitSignIn, which
 * validates, sets the loading flag and authenticates through ApiService. It ends either by saving
 * the trimmed login and emitting signedIn, or by showing an error message. The constructor fills
 * the user name in advance from the stored last login.
 */
#include "screens/sign_in_screen.h"

#include "services/api_message_text.h"
#include "services/api_service.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/redaction.h"
#include "platform/preferences_store.h"

#include <QPointer>

#include <exception>

namespace {
// The login of the last successful sign-in, offered again after a sign-out. Never the password.
const QString kLastLoginKey = QStringLiteral("last_login");
} // namespace

// Reads the stored last login so the field starts filled after a sign-out; a missing value
// converts to an empty name.
SignInScreen::SignInScreen(QObject *parent)
    : QObject(parent)
    , m_username(PreferencesStore::instance().value(kLastLoginKey).toString())
{
}

void SignInScreen::setUsername(const QString &username)
{
    if (m_username == username)
        return;
    m_username = username;
    emit usernameChanged();
}

void SignInScreen::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
}

void SignInScreen::setPasswordHidden(bool hidden)
{
    if (m_passwordHidden == hidden)
        return;
    m_passwordHidden = hidden;
    emit passwordHiddenChanged();
}

void SignInScreen::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void SignInScreen::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void SignInScreen::setUsernameError(const QString &message)
{
    if (m_usernameError == message)
        return;
    m_usernameError = message;
    emit usernameErrorChanged();
}

void SignInScreen::setPasswordError(const QString &message)
{
    if (m_passwordError == message)
        return;
    m_passwordError = message;
    emit passwordErrorChanged();
}

void SignInScreen::signIn()
{
    // The task is tied to this object with an empty continuation, so the caller does not wait and
    // the result is discarded.
    QCoro::connect(submitSignIn(), this, [] {});
}

void SignInScreen::passwordSubmitted()
{
    // Without this check, a second Enter during a request would start a second authentication.
    if (!m_isLoading)
        signIn();
}

void SignInScreen::togglePasswordHidden()
{
    setPasswordHidden(!m_passwordHidden);
}

void SignInScreen::changeUrl()
{
    emit changeUrlRequested();
}

bool SignInScreen::validate()
{
    // A user name of spaces only passes: it is trimmed to an empty login later.
    setUsernameError(m_username.isEmpty() ? tr("Please enter username") : QString());
    setPasswordError(m_password.isEmpty() ? tr("Please enter password") : QString());
    // Both setters run before the return, so one pass updates both field messages; for example,
    // two empty fields show both texts.
    return m_usernameError.isEmpty() && m_passwordError.isEmpty();
}

QCoro::Task<> SignInScreen::submitSignIn()
{
    // The guard lets the code after the network wait notice that the screen was destroyed in the
    // meantime.
    QPointer<SignInScreen> self(this);
    if (!validate())
        co_return;
    setIsLoading(true);
    setErrorMessage(QString());

    QString message;
    try {
        // The login and the password are both read before the first suspension, so edits made
        // during the request do not change what is sent.
        const QString login = m_username.trimmed();
        logLine(lcScreens, QStringLiteral("=== SIGN IN START ==="));
        logLine(lcScreens, QStringLiteral("Username: ") + login);
        const ApiResult<ApiDone> result = co_await ApiService::authenticate(login, m_password);
        logDebugLine(lcScreens, QStringLiteral("Sign in response: ") + formatLogValue(redactedForLog(result.logObject())));
        if (result.isSuccess()) {
            logLine(lcScreens, QStringLiteral("Authentication successful, navigating to projects screen"));
            // Only the trimmed login is stored, and only after success; it becomes the prefill the
            // next time this screen is built.
            PreferencesStore::instance().setValue(kLastLoginKey, login);
            if (self) {
                self->setIsLoading(false);
                emit self->signedIn();
            }
            co_return;
        }
        const QString failure = result.message();
        logLine(lcScreens, QStringLiteral("Authentication failed: ") + failure);
        // An empty server message falls back to a generic text; any other message is passed
        // through ApiMessageText::shown.
        message = failure.isEmpty() ? tr("Authentication failed") : ApiMessageText::shown(failure);
    } catch (const std::exception &e) {
        logLine(lcScreens, QStringLiteral("Sign in exception: ") + QString::fromUtf8(e.what()));
        message = tr("Login failed. Please try again.");
    }
    // Both failure paths, a refusal and an exception, end here, and they clear the loading flag
    // only if the screen still exists.
    if (!self)
        co_return;
    self->setErrorMessage(message);
    self->setIsLoading(false);
}
