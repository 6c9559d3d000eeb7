#pragma once

#include "api_reply.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>

#include <optional>

// The JSON body of an upload, read without copying its images: the Base64 texts of
// "screenshot_image" are located where they lie in the body, and only the small rest is parsed
// as a JSON document. A body that is not one JSON object is refused as a whole, as before.
struct UploadBody
{
    QJsonObject members;               // every member but "screenshot_image"
    bool hasImages = false;            // "screenshot_image" is present
    bool imagesIsArray = false;
    QList<QByteArrayView> images;      // views into the body; a null view for an element that is no text
    QList<QByteArray> unescapedImages; // storage for texts that arrived with JSON escapes

    // `body` must outlive the answer; on failure *failure holds the 400.
    static std::optional<UploadBody> parse(const QByteArray &body, ApiReply *failure);
};
