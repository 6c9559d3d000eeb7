#include "png_image.h"

#include <QtEndian>

#include <array>

namespace {
const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
const QByteArray iend("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);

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
    constexpr qsizetype ihdrEnd = 8 + 4 + 4 + 13 + 4;
    if (bytes.size() < ihdrEnd + iend.size() || !bytes.startsWith(signature) || !bytes.endsWith(iend))
        return std::nullopt;
    const char *p = bytes.constData();
    if (qFromBigEndian<quint32>(p + 8) != 13 || QByteArrayView(p + 12, 4) != "IHDR")
        return std::nullopt;
    if (qFromBigEndian<quint32>(p + 29) != crc32(p + 12, 4 + 13))
        return std::nullopt;
    PngImage image;
    image.width = qFromBigEndian<quint32>(p + 16);
    image.height = qFromBigEndian<quint32>(p + 20);
    if (image.width == 0 || image.height == 0)
        return std::nullopt;
    image.bytes = bytes;
    return image;
}
