/*
 * Chooses the first route from what is stored. No base URL leads to serverNeeded and no API key
 * leads to signInNeeded. Otherwise one settings request decides between sessionValid and
 * signInNeeded. checkSession starts the check at most once per object, and validateSession tests
 * its QPointer after each wait, so a destroyed screen emits nothing.
 */
#include "screens/splash_screen.h"

#include "services/api_service.h"
#include "common/log.h"

#include <QPointer>

SplashScreen::SplashScreen(QObject *parent) : QObject(parent) {}

void SplashScreen::checkSession()
{
    // Repeated calls, for example when the view is shown again, do nothing after the first one.
    if (m_started)
        return;
    m_started = true;
    QCoro::connect(validateSession(), this, [] {});
}

QCoro::Task<> SplashScreen::validateSession()
{
    QPointer<SplashScreen> self(this);
    logLine(lcScreens, QStringLiteral("=== APP START - CHECKING SESSION ==="));

    const std::optional<QString> baseUrl = co_await ApiService::getBaseUrl();
    logLine(lcScreens, QStringLiteral("Saved base URL: ") + baseUrl.value_or(QStringLiteral("null")));
    if (!baseUrl) {
        logLine(lcScreens, QStringLiteral("No base URL found, going to URL check screen"));
        if (self)
            emit self->serverNeeded();
        co_return;
    }

    const std::optional<QString> apiKey = co_await ApiService::getApiKey();
    // Only whether a key is stored; never a character of it.
    logLine(lcScreens, QStringLiteral("Saved API key: ") + (apiKey ? QStringLiteral("...") : QStringLiteral("null")));
    if (!apiKey) {
        logLine(lcScreens, QStringLiteral("No API key found, going to sign in screen"));
        if (self)
            emit self->signInNeeded();
        co_return;
    }

    logLine(lcScreens, QStringLiteral("Validating session by getting settings..."));
    // The settings request also serves as the key check: any failure, of whatever kind, sends the
    // user to sign in.
    const ApiResult<CaptureSettings> result = co_await ApiService::getSettings();
    if (result.isSuccess()) {
        logLine(lcScreens, QStringLiteral("Session is valid, going to projects screen"));
        if (self)
            emit self->sessionValid();
        co_return;
    }
    logLine(lcScreens, QStringLiteral("Session invalid: ") + result.message());
    if (self)
        emit self->signInNeeded();
}
