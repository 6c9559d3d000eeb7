#include "services/upload_body.h"

#include "common/json_text.h"
#include "services/screenshot_upload.h"

#include <QJsonValue>

#include <algorithm>

namespace {

// Base64 text needs no JSON escape, so its bytes between quotes are its JSON text.
bool isBase64Text(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
               || c == '=';
    });
}

// JSON text of each image: empty for Base64 (written straight from its bytes), else escaped.
QList<QByteArray> escapedImages(const QList<QByteArray> &images)
{
    QList<QByteArray> escaped;
    for (const QByteArray &image : images)
        escaped.append(isBase64Text(image) ? QByteArray() : jsonValueText(QJsonValue(QString::fromUtf8(image))));
    return escaped;
}

} // namespace

UploadBody makeUploadBody(const ScreenshotUpload &upload)
{
    const QList<QByteArray> &images = upload.screenshotImages;
    ScreenshotUpload rest = upload; // every member in its place, the images left out
    rest.screenshotImages.clear();
    const OrderedJsonObject members = rest.toJson();
    const QList<QByteArray> escaped = escapedImages(images);

    UploadBody made;
    made.count = images.size();
    QList<std::pair<QByteArray, QByteArray>> parts; // key text, value text (empty: the images)
    qsizetype size = 2;                               // the braces
    for (const auto &[key, value] : members.members()) {
        const bool isImages = key == QLatin1String("screenshot_image");
        parts.append({jsonValueText(QJsonValue(key)), isImages ? QByteArray() : jsonValueText(value)});
        size += parts.last().first.size() + 1 + parts.last().second.size() + (parts.size() > 1 ? 1 : 0);
        if (isImages) {
            size += 2 + std::max<qsizetype>(images.size() - 1, 0);
            for (qsizetype i = 0; i < images.size(); ++i)
                size += escaped.at(i).isNull() ? images.at(i).size() + 2 : escaped.at(i).size();
        }
        made.shown << key + QStringLiteral(": ")
                          + (isImages ? QStringLiteral("[%1 images]").arg(made.count) : formatLogValue(value));
    }

    QByteArray &text = made.text;
    text.resize(size);
    char *out = text.data();
    const auto put = [&out](QByteArrayView bytes) {
        out = std::copy(bytes.begin(), bytes.end(), out);
    };
    *out++ = '{';
    for (qsizetype m = 0; m < parts.size(); ++m) {
        if (m > 0)
            *out++ = ',';
        put(parts.at(m).first);
        *out++ = ':';
        if (!parts.at(m).second.isNull()) {
            put(parts.at(m).second);
            continue;
        }
        *out++ = '[';
        for (qsizetype i = 0; i < images.size(); ++i) {
            if (i > 0)
                *out++ = ',';
            if (!escaped.at(i).isNull()) {
                put(escaped.at(i));
                continue;
            }
            *out++ = '"';
            put(images.at(i));
            *out++ = '"';
        }
        *out++ = ']';
    }
    *out++ = '}';
    Q_ASSERT(out == text.constData() + size);

    for (const QByteArray &image : images)
        made.imageChars += image.size();
    made.totalChars = utf16Length(text);
    return made;
}

qint64 utf16Length(const QByteArray &utf8)
{
    qint64 count = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            ++count;
        if (b >= 0xF0)
            ++count; // a surrogate pair
    }
    return count;
}
