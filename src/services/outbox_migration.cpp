#include "services/outbox_migration.h"

#include "common/log.h"
#include "platform/data_dir.h"
#include "platform/off_loop.h"
#include "platform/preferences_store.h"
#include "services/outbox.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <optional>

namespace {

const QString kPreferenceKey = QStringLiteral("offline_screenshot_queue");

struct OldList
{
    std::optional<QJsonArray> items;
    QByteArray text;
    QString error;
};

OldList parseList(QByteArray text)
{
    OldList list;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        list.error = error.errorString();
    else if (!doc.isArray())
        list.error = QStringLiteral("not a JSON array");
    else
        list.items = doc.array();
    list.text = std::move(text);
    return list;
}

// Every element into the outbox at its own position; an element that is not an object is set
// aside on its own. True when all of them are safe on disk.
QCoro::Task<bool> moveItems(Outbox &outbox, QJsonArray items, qint64 firstPosition, QString source)
{
    bool all = true;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QJsonValue v = items.at(i);
        bool kept = false;
        if (v.isObject()) {
            QCoro::Task<bool> keeping = outbox.keepAt(firstPosition + i, v.toObject());
            kept = co_await keeping;
        } else {
            const QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
            QCoro::Task<bool> setting = outbox.writeAside(QStringLiteral("%1-item-%2").arg(source).arg(i), text);
            kept = co_await setting;
        }
        all = all && kept;
    }
    if (all)
        logLine(lcEngine, QStringLiteral("Outbox: moved the %1 screenshots of the old %2 in").arg(items.size()).arg(source));
    co_return all;
}

QCoro::Task<> migratePreference(Outbox &outbox)
{
    PreferencesStore &prefs = PreferencesStore::instance();
    if (!prefs.contains(kPreferenceKey))
        co_return;
    const QVariant stored = prefs.value(kPreferenceKey);
    const QByteArray text = stored.typeId() == QMetaType::QString
                                ? stored.toString().toUtf8()
                                : QJsonDocument::fromVariant(stored).toJson(QJsonDocument::Compact);
    const OldList list = parseList(text);
    bool safe = false;
    if (list.items) {
        QCoro::Task<bool> moving = moveItems(outbox, *list.items, Outbox::preferenceListPosition, QStringLiteral("offline list preference"));
        safe = co_await moving;
    } else {
        logLine(lcEngine, QStringLiteral("Outbox: the preference \"%1\" is unreadable (%2)").arg(kPreferenceKey, list.error));
        QCoro::Task<bool> setting = outbox.writeAside(QStringLiteral("offline_screenshot_queue.preference"), list.text);
        safe = co_await setting;
    }
    if (safe)
        prefs.remove(kPreferenceKey);
    else
        logLine(lcEngine, QStringLiteral("Outbox: the preference \"%1\" stays until all of it is safe").arg(kPreferenceKey));
}

QCoro::Task<> migrateListFile(Outbox &outbox)
{
    const QString path = quorvelDataDir() + QStringLiteral("/offline_screenshot_queue.json");
    if (!QFile::exists(path))
        co_return;
    QCoro::Task<OldList> reading = runOffLoop(
        [path] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return OldList{std::nullopt, {}, file.errorString()};
            return parseList(file.readAll());
        },
        fileWorkPool());
    const OldList list = co_await reading;
    if (!list.items) {
        if (!list.text.isEmpty() || QFile(path).size() == 0) {
            QCoro::Task<bool> moving = outbox.moveAside(path, list.error);
            co_await moving;
        } else {
            logLine(lcEngine, QStringLiteral("Outbox: cannot read %1: %2").arg(path, list.error));
        }
        co_return;
    }
    QCoro::Task<bool> moving = moveItems(outbox, *list.items, Outbox::listFilePosition, QStringLiteral("offline list file"));
    const bool safe = co_await moving;
    if (safe)
        QFile::remove(path);
    else
        logLine(lcEngine, QStringLiteral("Outbox: %1 stays until all of it is safe").arg(path));
}

} // namespace

QCoro::Task<> migrateOldOfflineLists(Outbox &outbox)
{
    co_await migratePreference(outbox);
    co_await migrateListFile(outbox);
}
