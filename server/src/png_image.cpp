#include "png_image.h"

#include <QtEndian>

#include <array>

namespace {
const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

quint32 crc32(const char *data, qsizetype size)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}
} // namespace

std::optional<PngImage> PngImage::fromBase64(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 maps non-Latin-1 characters to '?', which the strict decoder rejects.
    if (!decoded)
        return std::nullopt;
    return fromBytes(*decoded);
}

std::optional<PngImage> PngImage::fromBytes(const QByteArray &bytes)
{
    if (!bytes.startsWith(signature))
        return std::nullopt;
    const char *p = bytes.constData();
    const qsizetype size = bytes.size();
    PngImage image;
    bool sawIdat = false;
    for (qsizetype pos = signature.size(), index = 0;; ++index) {
        if (size - pos < 12)
            return std::nullopt; // a chunk is at least length, type and CRC
        const quint32 length = qFromBigEndian<quint32>(p + pos);
        if (length > quint32(0x7fffffff) || qint64(length) > size - pos - 12)
            return std::nullopt;
        const QByteArrayView type(p + pos + 4, 4);
        for (char c : type)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return std::nullopt;
        if (qFromBigEndian<quint32>(p + pos + 8 + length) != crc32(p + pos + 4, 4 + qsizetype(length)))
            return std::nullopt;
        const char *data = p + pos + 8;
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
        pos += 12 + qsizetype(length);
        if (type == "IEND") {
            if (length != 0 || pos != size || !sawIdat)
                return std::nullopt;
            break;
        }
    }
    image.bytes = bytes;
    return image;
}
