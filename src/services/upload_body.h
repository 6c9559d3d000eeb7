#pragma once

#include <QByteArray>
#include <QStringList>

struct ScreenshotUpload;

// The upload's JSON body and the figures its log lines give. Pure work on a copy of the values:
// it runs off the event loop.
struct UploadBody
{
    QByteArray text;
    qint64 count = 0;
    qint64 imageChars = 0;
    qint64 totalChars = 0; // UTF-16 units of the text
    QStringList shown;     // "key: value" of every member, the images as "[n images]"
};

// The body is the text ScreenshotUpload::toJson() gives, written into one buffer of its final
// size: the images' Base64 text (megabytes) is copied once, not through a JSON document first.
UploadBody makeUploadBody(const ScreenshotUpload &upload);

// UTF-16 units of UTF-8 text: the sizes the upload's log lines give.
qint64 utf16Length(const QByteArray &utf8);
