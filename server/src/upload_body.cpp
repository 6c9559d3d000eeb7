/*
 * Parses an upload's JSON body without passing the screenshot array through the JSON parser. A
 * Scanner walks the top-level object to locate the "screenshot_image" member, the rest of the body
 * is parsed with that value replaced by null, and the array's string elements are then taken as
 * views. Unescaped elements point straight into body, so the body must outlive the result;
 * elements with escapes are decoded into unescapedImages, and their views point there.
 */
#include "upload_body.h"

#include "json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

namespace {

const QByteArrayView imagesKey("screenshot_image");

// A cursor over the body that finds where values end; what it skips is checked in full by the
// JSON parser afterwards, so it only has to be right about valid JSON and never overrun.
class Scanner
{
public:
    explicit Scanner(const QByteArray &body) : m_p(body.constData()), m_end(body.constData() + body.size()) {}

    void skipSpace(const char *&p) const
    {
        // Skips only the four JSON whitespace bytes.
        while (p < m_end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // p at the opening quote; answers the position after the closing one, or null.
    const char *skipString(const char *p, bool *escaped) const
    {
        *escaped = false;
        ++p;
        for (;;) {
            // memchr is bounded by m_end, so an unterminated string answers null instead of
            // reading past the body.
            const auto *quote = static_cast<const char *>(std::memchr(p, '"', size_t(m_end - p)));
            if (!quote)
                return nullptr;
            const char *back = quote;
            // Counts the backslashes directly before the quote, never going back past p.
            while (back > p && back[-1] == '\\')
                --back;
            // Any backslash in the string means its raw bytes differ from its text, so the caller
            // must decode it.
            if (quote != p && std::memchr(p, '\\', size_t(quote - p)))
                *escaped = true;
            // An even run of backslashes only escapes itself, so the quote closes the string; an
            // odd run escapes the quote and the search goes on.
            if ((quote - back) % 2 == 0)
                return quote + 1;
            p = quote + 1; // an escaped quote
        }
    }

    // p at the first byte of a value; answers the position after it, or null.
    const char *skipValue(const char *p) const
    {
        bool escaped = false;
        if (p >= m_end)
            return nullptr;
        if (*p == '"')
            return skipString(p, &escaped);
        if (*p != '{' && *p != '[') {
            // A number, true, false or null runs up to a delimiter or whitespace; its content is
            // left for the JSON parser to check.
            while (p < m_end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
                ++p;
            return p;
        }
        // Strings are skipped whole, so brackets inside them are not counted. Pairs like "[}"
        // still balance here and are left for the parser.
        int depth = 0;
        while (p < m_end) {
            if (*p == '"') {
                p = skipString(p, &escaped);
                if (!p)
                    return nullptr;
                continue;
            }
            if (*p == '{' || *p == '[')
                ++depth;
            else if ((*p == '}' || *p == ']') && --depth == 0)
                return p + 1;
            ++p;
        }
        // An object or array that is never closed answers null.
        return nullptr;
    }

    const char *begin() const { return m_p; }
    const char *end() const { return m_end; }

private:
    const char *m_p;
    const char *m_end;
};

ApiReply malformed(qsizetype offset)
{
    return ApiReply::error(400, QStringLiteral("Malformed JSON at offset %1").arg(offset));
}

QString unescapedText(QByteArrayView quoted)
{
    // Wrapping the string in brackets lets QJsonDocument parse a bare string; an invalid string
    // gives empty text.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + quoted.toByteArray() + ']');
    return doc.array().at(0).toString();
}

} // namespace

std::optional<UploadBody> UploadBody::parse(const QByteArray &body, ApiReply *failure)
{
    const Scanner s(body);
    const char *p = s.begin();
    const auto fail = [&](const char *at) {
        *failure = malformed(at - s.begin());
        return std::nullopt;
    };
    UploadBody out;
    // Where the images' array lies in the body: replaced by null for the JSON parser.
    const char *arrayFrom = nullptr;
    const char *arrayTo = nullptr;

    s.skipSpace(p);
    // A body that does not start with '{' skips the scan, and the whole-body parse below handles
    // it.
    if (p < s.end() && *p == '{') {
        ++p;
        s.skipSpace(p);
        bool first = true;
        while (p < s.end() && *p != '}') {
            if (!first) {
                if (*p != ',')
                    return fail(p);
                ++p;
                s.skipSpace(p);
            }
            first = false;
            if (p >= s.end() || *p != '"')
                return fail(p);
            bool escaped = false;
            const char *keyEnd = s.skipString(p, &escaped);
            if (!keyEnd)
                return fail(p);
            const QByteArrayView rawKey(p + 1, keyEnd - p - 2);
            // A key written with escapes is compared by its decoded text; other keys are compared
            // byte for byte.
            const bool isImages = escaped ? unescapedText(QByteArrayView(p, keyEnd - p)) == QLatin1String(imagesKey)
                                          : rawKey == imagesKey;
            p = keyEnd;
            s.skipSpace(p);
            if (p >= s.end() || *p != ':')
                return fail(p);
            ++p;
            s.skipSpace(p);
            const char *valueEnd = s.skipValue(p);
            // An empty value, such as the one in "a":, is rejected here.
            if (!valueEnd || valueEnd == p)
                return fail(p);
            if (isImages) {
                // A second member with this name is refused outright, because only one array
                // position can be recorded.
                if (out.hasImages) {
                    *failure = ApiReply::error(400, QStringLiteral("Member \"screenshot_image\" appears twice"));
                    return std::nullopt;
                }
                out.hasImages = true;
                // A value of any other type is still replaced for the parse, but no images are
                // read from it.
                out.imagesIsArray = *p == '[';
                arrayFrom = p;
                arrayTo = valueEnd;
            }
            p = valueEnd;
            s.skipSpace(p);
        }
        // The body ended before the closing brace.
        if (p >= s.end())
            return fail(p);
    }

    // Everything but the images goes through the JSON parser: it checks the whole syntax.
    QByteArray rest;
    if (arrayFrom) {
        // Room for the body less the array, plus the 4 bytes of "null": a 100-byte body with a
        // 60-byte array reserves 44.
        rest.reserve(body.size() - (arrayTo - arrayFrom) + 4);
        rest.append(body.constData(), arrayFrom - s.begin()).append("null").append(arrayTo, s.end() - arrayTo);
    }
    ApiReply restFailure;
    // When no images member was found, the body is parsed unchanged.
    const auto object = JsonFields::parseObject(arrayFrom ? rest : body, &restFailure);
    if (!object) {
        *failure = restFailure;
        return std::nullopt;
    }
    out.members = *object;
    // Drops the null placeholder, so members holds only the other members.
    out.members.remove(QString::fromLatin1(imagesKey));
    if (!out.imagesIsArray)
        return out;

    // The array itself: texts separated by commas; anything else is malformed or no text.
    p = arrayFrom + 1;
    s.skipSpace(p);
    for (bool firstElement = true; p < arrayTo && *p != ']';) {
        if (!firstElement) {
            if (*p != ',')
                return fail(p);
            ++p;
            s.skipSpace(p);
            // A comma directly before ']' (a trailing comma) is malformed.
            if (p < arrayTo && *p == ']')
                return fail(p);
        }
        firstElement = false;
        const char *elementEnd = s.skipValue(p);
        // An element must end inside the array the Scanner already delimited.
        if (!elementEnd || elementEnd == p || elementEnd > arrayTo)
            return fail(p);
        bool escaped = false;
        // Only a string that skipString ends exactly at elementEnd counts as text.
        if (*p == '"' && s.skipString(p, &escaped) == elementEnd) {
            if (escaped) {
                // The decoded copy is kept in unescapedImages so the view has bytes to point at.
                out.unescapedImages << unescapedText(QByteArrayView(p, elementEnd - p)).toLatin1();
                out.images << QByteArrayView(out.unescapedImages.last());
            } else {
                out.images << QByteArrayView(p + 1, elementEnd - p - 2);
            }
        } else {
            // A non-string element gives an empty view, so each index still matches the element's
            // position in the array.
            out.images << QByteArrayView();
        }
        p = elementEnd;
        s.skipSpace(p);
    }
    return out;
}
