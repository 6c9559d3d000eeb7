#include "capture_settings.h"

#include "database.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cmath>

namespace {
QJsonValue decode(const QString &stored)
{
    // Stored as one JSON value per key; wrap it so QJsonDocument accepts scalars.
    const auto doc = QJsonDocument::fromJson(QByteArray("[") + stored.toUtf8() + "]");
    return doc.isArray() && doc.array().size() == 1 ? doc.array().at(0) : QJsonValue();
}

// A number of minutes as typed: a whole number stays a JSON integer, a real keeps its fraction.
std::optional<QJsonValue> parseMinutes(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    if (!text.contains(QLatin1Char('.'))) {
        const qint64 whole = text.toLongLong(&ok);
        return ok ? std::optional<QJsonValue>(QJsonValue(whole)) : std::nullopt;
    }
    const double real = text.toDouble(&ok);
    return ok && std::isfinite(real) ? std::optional<QJsonValue>(QJsonValue(real)) : std::nullopt;
}

QString encode(const QJsonValue &v)
{
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}
} // namespace

const QStringList &CaptureSettings::keys()
{
    static const QStringList k = {QStringLiteral("screenshot_time_interval"), QStringLiteral("is_random_screenshot"),
                                  QStringLiteral("idle_threshold"), QStringLiteral("capture_mode")};
    return k;
}

std::optional<QJsonObject> CaptureSettings::current(QString *error)
{
    auto q = m_db.run(QStringLiteral("SELECT key, value FROM settings"), {}, error);
    if (!q)
        return std::nullopt;
    QJsonObject out;
    while (q->next()) {
        const QString key = q->value(0).toString();
        if (keys().contains(key))
            out.insert(key, decode(q->value(1).toString()));
    }
    return out;
}

bool CaptureSettings::set(const QString &key, const QString &text, QString *error)
{
    QJsonValue value;
    const QString t = text.trimmed();
    if (key == QLatin1String("screenshot_time_interval")) {
        const auto minutes = parseMinutes(t);
        if (!minutes || minutes->toDouble() <= 0 || minutes->toDouble() > 1440) {
            *error = QStringLiteral("screenshot_time_interval must be a number of minutes above 0 and at most 1440"
                                    " (such as 5 or 0.5)");
            return false;
        }
        value = *minutes;
    } else if (key == QLatin1String("idle_threshold")) {
        const auto minutes = parseMinutes(t);
        if (!minutes || minutes->toDouble() < 0 || minutes->toDouble() > 1440) {
            *error = QStringLiteral("idle_threshold must be a number of minutes from 0 (off) to 1440 (such as 5 or 0.5)");
            return false;
        }
        value = *minutes;
    } else if (key == QLatin1String("is_random_screenshot")) {
        if (t != QLatin1String("true") && t != QLatin1String("false")) {
            *error = QStringLiteral("is_random_screenshot must be true or false");
            return false;
        }
        value = t == QLatin1String("true");
    } else if (key == QLatin1String("capture_mode")) {
        if (t != QLatin1String("all") && t != QLatin1String("active") && t != QLatin1String("individual")) {
            *error = QStringLiteral("capture_mode must be all, active or individual");
            return false;
        }
        value = t;
    } else {
        *error = QStringLiteral("unknown setting \"%1\"; known: %2").arg(key, keys().join(QStringLiteral(", ")));
        return false;
    }
    return bool(m_db.run(QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?)"
                                        " ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                         {key, encode(value)}, error));
}

qint64 CaptureSettings::hashOf(const QJsonObject &settings)
{
    QJsonArray canonical;
    for (const QString &key : keys())
        canonical.append(QJsonArray{key, settings.value(key)});
    const QByteArray digest = QCryptographicHash::hash(QJsonDocument(canonical).toJson(QJsonDocument::Compact),
                                                       QCryptographicHash::Sha256);
    qint64 h = 0;
    for (int i = 0; i < 6; ++i)
        h = (h << 8) | static_cast<unsigned char>(digest[i]);
    return h;
}
