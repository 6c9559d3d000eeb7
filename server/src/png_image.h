#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One uploaded screenshot: the standard base64 text of a PNG file, checked before it is stored.
struct PngImage
{
    QByteArray bytes;
    quint32 width = 0;
    quint32 height = 0;

    // Strict base64 (standard alphabet, padding as the encoding needs), then a PNG file:
    // signature, a well-formed IHDR chunk with its CRC, and the IEND chunk at the end.
    static std::optional<PngImage> fromBase64(const QString &text);
    static std::optional<PngImage> fromBytes(const QByteArray &bytes);
};
