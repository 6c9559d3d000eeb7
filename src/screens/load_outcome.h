#pragma once

#include <QString>
#include <QVariantMap>

// What a screen makes of an ApiService result map when it loads a list or a record: the data
// to show, or the message for the error view, and whether the session has expired.
struct LoadOutcome
{
    bool ok = false;
    QVariantMap data;                   // the answer, when ok
    QString message;                    // for the error view, when not ok
    bool authenticationExpired = false; // a failure whose message names "Authentication"

    // ok: success with a `data` record whose `status` is the whole number 1. A success whose
    // data is missing or refuses shows data's `message`; a failure shows the result's own;
    // both fall back to `fallback`.
    static LoadOutcome from(const QVariantMap &result, const QString &fallback);
};
