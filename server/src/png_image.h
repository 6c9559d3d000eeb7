#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// One uploaded screenshot: the standard base64 text of a PNG file, checked before it is stored.
struct PngImage
{
    QByteArray bytes;
    quint32 width = 0;
    quint32 height = 0;

    static constexpr quint32 maxSide = 16384;

    // Strict base64 (standard alphabet, padding as the encoding needs), then a PNG file read
    // chunk by chunk without decoding the image: the signature, IHDR first with a width and
    // height from 1 to maxSide, at least one IDAT, IEND last with nothing after it, and every
    // chunk's CRC right.
    static std::optional<PngImage> fromBase64(QByteArrayView text);
    static std::optional<PngImage> fromBytes(QByteArray bytes);
};
