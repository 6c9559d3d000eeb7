/*
 * Validates an uploaded PNG without decompressing it. fromBase64 decodes strictly and hands the
 * bytes to fromBytes, which walks the chunk list from the signature to IEND. It checks each
 * chunk's length, type letters and CRC, reads the size from IHDR, and keeps the original bytes in
 * the result only when the whole file passes.
 */
#include "png_image.h"

#include "base64_text.h"

#include <QtEndian>

#include <zlib.h>

namespace {
const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

quint32 crcOf(const char *data, qsizetype size)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(data), uInt(size)));
}
} // namespace

std::optional<PngImage> PngImage::fromBase64(QByteArrayView text)
{
    auto decoded = Base64Text::decode(text);
    if (!decoded)
        return std::nullopt;
    return fromBytes(std::move(*decoded));
}

std::optional<PngImage> PngImage::fromBytes(QByteArray bytes)
{
    if (!bytes.startsWith(signature))
        return std::nullopt;
    const char *p = bytes.constData();
    const qsizetype size = bytes.size();
    PngImage image;
    bool sawIdat = false;
    for (qsizetype pos = signature.size(), index = 0;; ++index) {
        // Twelve bytes is the smallest chunk: 4 length, 4 type, 0 data, 4 CRC.
        if (size - pos < 12)
            return std::nullopt; // a chunk is at least length, type and CRC
        const quint32 length = qFromBigEndian<quint32>(p + pos);
        // The length must fit in 31 bits and leave room for type and CRC within the remaining
        // bytes, so reading the CRC cannot run past the buffer.
        if (length > quint32(0x7fffffff) || qint64(length) > size - pos - 12)
            return std::nullopt;
        const QByteArrayView type(p + pos + 4, 4);
        for (char c : type)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return std::nullopt;
        // The CRC covers the type and the data but not the length field.
        if (qFromBigEndian<quint32>(p + pos + 8 + length) != crcOf(p + pos + 4, 4 + qsizetype(length)))
            return std::nullopt;
        const char *data = p + pos + 8;
        // IHDR must be the first chunk, and no later chunk may be another IHDR.
        if ((index == 0) != (type == "IHDR"))
            return std::nullopt;
        if (type == "IHDR") {
            if (length != 13)
                return std::nullopt;
            image.width = qFromBigEndian<quint32>(data);
            image.height = qFromBigEndian<quint32>(data + 4);
            if (image.width == 0 || image.height == 0 || image.width > maxSide || image.height > maxSide)
                return std::nullopt;
        } else if (type == "IDAT") {
            sawIdat = true;
        }
        // For example, IHDR with 13 data bytes advances pos by 25, from 8 to 33.
        pos += 12 + qsizetype(length);
        if (type == "IEND") {
            // IEND must be empty, end exactly at the last byte and follow at least one IDAT;
            // trailing bytes reject the file.
            if (length != 0 || pos != size || !sawIdat)
                return std::nullopt;
            break;
        }
    }
    image.bytes = std::move(bytes);
    return image;
}
