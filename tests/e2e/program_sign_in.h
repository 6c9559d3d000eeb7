#pragma once

#include "await_task.h"
#include "organisation_seed.h"
#include "services/api_service.h"

#include <QString>

// Signs the seeded user in the way the program does: check the address, keep it and the database
// name, then authenticate. False with the step that failed in *error.
inline bool signInAsProgram(const QString &baseUrl, const OrganisationSeed &org, QString *error)
{
    const auto check = awaitTask(ApiService::checkUrl(baseUrl));
    if (!check || !check->isSuccess() || !check->value().databaseName) {
        *error = QStringLiteral("the address check failed: ") + (check ? check->message() : QStringLiteral("no answer"));
        return false;
    }
    if (!awaitTask(ApiService::saveUrl(baseUrl)) || !awaitTask(ApiService::saveDatabaseName(*check->value().databaseName))) {
        *error = QStringLiteral("keeping the address did not finish");
        return false;
    }
    const auto signIn = awaitTask(ApiService::authenticate(org.login, org.password));
    if (!signIn || !signIn->isSuccess()) {
        *error = QStringLiteral("sign-in failed: ") + (signIn ? signIn->message() : QStringLiteral("no answer"));
        return false;
    }
    return true;
}
