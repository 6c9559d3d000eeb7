#pragma once

#include <QString>

#include <optional>

#include "services/api_message_text.h"
#include "services/api_result.h"
#include "services/server_values.h"

// What a screen shows when loading a list or a record gave no accepted answer: the message
// for the error view, and whether the session has expired (the user signs in again).
struct LoadFailure
{
    QString message;
    bool sessionExpired = false;

    // None for an accepted answer. A refused answer shows its `message`, a failed call its
    // own (in the user's language); both fall back to `fallback`.
    template <typename Answer>
    static std::optional<LoadFailure> of(const ApiResult<Answer> &result, const QString &fallback)
    {
        if (result.isSuccess()) {
            const AnswerStatus &status = result.value().status;
            if (status.accepted)
                return std::nullopt;
            return LoadFailure{status.message.isEmpty() ? fallback : ApiMessageText::shown(status.message), false};
        }
        return LoadFailure{result.message().isEmpty() ? fallback : ApiMessageText::shown(result.message()),
                           result.errorKind() == ApiErrorKind::SessionExpired};
    }
};
