#include "services/offline_screenshot_store.h"

#include "common/clock.h"
#include "common/log.h"
#include "platform/data_dir.h"
#include "platform/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <optional>

namespace {

constexpr QFile::Permissions fileMode = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions dirMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString dataDir()
{
    return quorvelDataDir();
}

// The array, when every element is an object; otherwise why not.
std::optional<QJsonArray> arrayOfObjects(const QJsonDocument &doc, QString *reason)
{
    if (!doc.isArray()) {
        *reason = QStringLiteral("not a JSON array");
        return std::nullopt;
    }
    const QJsonArray array = doc.array();
    for (const QJsonValue &v : array) {
        if (!v.isObject()) {
            *reason = QStringLiteral("an element is not an object");
            return std::nullopt;
        }
    }
    return array;
}

std::optional<QJsonArray> parseList(const QByteArray &text, QString *reason)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        *reason = error.errorString();
        return std::nullopt;
    }
    return arrayOfObjects(doc, reason);
}

} // namespace

QString OfflineScreenshotStore::filePath()
{
    return dataDir() + QStringLiteral("/offline_screenshot_queue.json");
}

void OfflineScreenshotStore::setAside(const QString &what, const QByteArray &content, const QString &reason)
{
    const QString aside = filePath() + QStringLiteral(".corrupt-") + QString::number(Clock::currentMSecsSinceEpoch());
    QDir().mkpath(dataDir());
    QFile::setPermissions(dataDir(), dirMode);
    QFile file(aside);
    const bool kept = file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
                      && file.setPermissions(fileMode) && file.write(content) == content.size();
    file.close();
    if (kept)
        logLine(lcEngine, QStringLiteral("Offline screenshot queue: %1 is unreadable (%2); set aside in %3, starting with an empty list")
                    .arg(what, reason, aside));
    else
        logLine(lcEngine, QStringLiteral("Offline screenshot queue: %1 is unreadable (%2) and could not be set aside; starting with an empty list")
                    .arg(what, reason));
}

QJsonArray OfflineScreenshotStore::load()
{
    QJsonArray items;
    QFile file(filePath());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            logLine(lcEngine, QStringLiteral("Offline screenshot queue: cannot read %1: %2").arg(filePath(), file.errorString()));
        } else {
            const QByteArray text = file.readAll();
            file.close();
            QString reason;
            if (const std::optional<QJsonArray> list = parseList(text, &reason)) {
                items = *list;
            } else {
                setAside(filePath(), text, reason);
                QFile::remove(filePath());
            }
        }
    }

    // Older versions kept the list in the preferences: move what is there into the file, oldest first.
    PreferencesStore &prefs = PreferencesStore::instance();
    const QString key = QString::fromLatin1(legacyPreferenceKey);
    if (!prefs.contains(key))
        return items;
    const QVariant legacy = prefs.value(key);
    std::optional<QJsonArray> moved;
    QString reason;
    QByteArray legacyText;
    if (legacy.typeId() == QMetaType::QString) {
        legacyText = legacy.toString().toUtf8();
        moved = parseList(legacyText, &reason);
    } else {
        const QJsonValue json = QJsonValue::fromVariant(legacy);
        legacyText = QJsonDocument(json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument()).toJson(QJsonDocument::Compact);
        if (json.isArray())
            moved = arrayOfObjects(QJsonDocument(json.toArray()), &reason);
        else
            reason = QStringLiteral("not a JSON array");
    }
    if (!moved) {
        setAside(QStringLiteral("the preference \"%1\"").arg(key), legacyText, reason);
        prefs.remove(key);
        return items;
    }
    QJsonArray merged = *moved;
    for (const QJsonValue &v : std::as_const(items))
        merged.append(v);
    // The preference goes only once its items are safe in the file.
    if (save(merged))
        prefs.remove(key);
    return merged;
}

bool OfflineScreenshotStore::save(const QJsonArray &items)
{
    const QString dir = dataDir();
    if (!QDir().mkpath(dir) || !QFile::setPermissions(dir, dirMode)) {
        logLine(lcEngine, QStringLiteral("Offline screenshot queue: cannot create %1").arg(dir));
        return false;
    }
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        logLine(lcEngine, QStringLiteral("Offline screenshot queue: cannot write %1: %2").arg(filePath(), file.errorString()));
        return false;
    }
    file.setPermissions(fileMode);
    file.write(QJsonDocument(items).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        logLine(lcEngine, QStringLiteral("Offline screenshot queue: cannot write %1: %2").arg(filePath(), file.errorString()));
        return false;
    }
    return true;
}
