/*
 * Decodes standard padded Base64 through a 256-entry table built at compile time. In that table
 * the 64 alphabet characters map to their values and every other byte, '=' included, maps to 0xff.
 * decode refuses empty input or a length that is not a multiple of four, and sizes the output from
 * the padding. It decodes whole groups of four, then the final padded group, and checks validity
 * once at the end.
 */
#include "base64_text.h"

#include <array>

namespace {
constexpr quint8 invalid = 0xff;

constexpr std::array<quint8, 256> makeTable()
{
    std::array<quint8, 256> t{};
    for (auto &v : t)
        v = invalid;
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (quint8 i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}
constexpr std::array<quint8, 256> table = makeTable();
} // namespace

std::optional<QByteArray> Base64Text::decode(QByteArrayView text)
{
    const qsizetype size = text.size();
    if (size == 0 || size % 4 != 0)
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    // A final "=" means one padding character and "==" means two. A 12-character text with one '='
    // yields 12/4*3 - 1 = 8 bytes.
    const int padding = in[size - 1] == '=' ? (in[size - 2] == '=' ? 2 : 1) : 0;
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    // The padded last group yields only one or two bytes, so the loop stops before it and that
    // group is handled below.
    const qsizetype whole = padding ? size - 4 : size;
    quint32 bad = 0;
    for (qsizetype i = 0; i < whole; i += 4, o += 3) {
        const quint32 a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        bad |= a | b | c | d; // any invalid (0xff) sets bits above 63
        const quint32 v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = quint8(v >> 16);
        o[1] = quint8(v >> 8);
        o[2] = quint8(v);
    }
    if (padding) {
        const unsigned char *last = in + size - 4;
        const quint32 a = table[last[0]], b = table[last[1]];
        // With two padding characters the third is '=' and is not looked up, so c is 0 and only
        // one byte is written.
        const quint32 c = padding == 1 ? table[last[2]] : 0;
        bad |= a | b | c;
        const quint32 v = (a << 18) | (b << 12) | (c << 6);
        o[0] = quint8(v >> 16);
        if (padding == 1)
            o[1] = quint8(v >> 8);
    }
    // Errors are collected rather than checked per group, so the loop has no early exit; one bad
    // character anywhere refuses the whole text.
    if (bad & ~quint32(63))
        return std::nullopt;
    return out;
}
