/*
 * Keeps the preferences as one in-memory JSON object, loaded lazily from the file on first use.
 * Reads go to that object. setValue() and remove() build a changed copy and write it, adopting the
 * copy only once the file is committed, so memory never runs ahead of disk. reload() bumps the
 * generation on every run, the first lazy load included, and renames an unparsable file aside.
 */
#include "platform/preferences_store.h"

#include "common/clock.h"
#include "common/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace {

QString configDir()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid by the XDG base directory rules: ignore it.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    // With XDG_CONFIG_HOME unset and home /home/u, this gives /home/u/.config/quorvel.
    return base + QStringLiteral("/quorvel");
}

constexpr QFile::Permissions fileMode = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions dirMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool ensurePrivateDir(const QString &path)
{
    QDir dir(path);
    // mkpath also creates missing parents; the mode is then set on the leaf directory only,
    // whether or not it existed before.
    if (!dir.exists() && !QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, dirMode);
}

} // namespace

PreferencesStore &PreferencesStore::instance()
{
    static PreferencesStore store;
    return store;
}

PreferencesStore::PreferencesStore() = default;

QString PreferencesStore::filePath()
{
    return configDir() + QStringLiteral("/preferences.json");
}

void PreferencesStore::ensureLoaded() const
{
    // The cast lets const readers trigger the first load; otherwise only reload() and write()
    // change m_values.
    if (!m_loaded)
        const_cast<PreferencesStore *>(this)->reload();
}

quint64 PreferencesStore::generation() const
{
    ensureLoaded();
    return m_generation;
}

void PreferencesStore::reload()
{
    // Marked loaded first, so every early return below still counts as loaded and leaves an empty
    // store instead of retrying on each read.
    m_loaded = true;
    ++m_generation;
    m_values = {};
    const QString path = filePath();
    QFile file(path);
    // A missing file is an empty store, not an error.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(lcPrefs, QStringLiteral("Preferences store: cannot read %1: %2").arg(path, file.errorString()));
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        m_values = doc.object();
        // A file left readable by others (copied in, older tool) holds secrets: close it now.
        if (file.permissions() != fileMode)
            QFile::setPermissions(path, fileMode);
        // The directory mode is tightened again on every successful load.
        QFile::setPermissions(configDir(), dirMode);
        return;
    }
    const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                   : QStringLiteral("top level is not an object");
    // The suffix is the current time in milliseconds, so each bad file set aside gets its own
    // name.
    const QString aside = path + QStringLiteral(".corrupt-")
                          + QString::number(Clock::currentMSecsSinceEpoch());
    if (QFile::rename(path, aside))
        logLine(lcPrefs, QStringLiteral("Preferences store: %1 is unreadable (%2); moved aside to %3, starting empty")
                    .arg(path, reason, aside));
    else
        logLine(lcPrefs, QStringLiteral("Preferences store: %1 is unreadable (%2) and could not be moved aside; starting empty")
                    .arg(path, reason));
}

QVariant PreferencesStore::value(const QString &key) const
{
    ensureLoaded();
    const auto it = m_values.constFind(key);
    // An absent key gives an invalid QVariant, while a stored JSON null gives a valid one holding
    // nullptr, so callers can tell the two apart.
    if (it == m_values.constEnd() || it->isUndefined())
        return {};
    if (it->isNull())
        return QVariant::fromValue(nullptr);
    return it->toVariant();
}

bool PreferencesStore::contains(const QString &key) const
{
    ensureLoaded();
    return m_values.contains(key);
}

bool PreferencesStore::setValue(const QString &key, const QVariant &value)
{
    ensureLoaded();
    QJsonObject next = m_values;
    next.insert(key, QJsonValue::fromVariant(value));
    return write(next);
}

bool PreferencesStore::remove(const QString &key)
{
    ensureLoaded();
    // Removing a key that is absent succeeds without touching the file.
    if (!m_values.contains(key))
        return true;
    QJsonObject next = m_values;
    next.remove(key);
    return write(next);
}

bool PreferencesStore::write(const QJsonObject &next)
{
    const QString dir = configDir();
    const QString path = filePath();
    if (!ensurePrivateDir(dir)) {
        logLine(lcPrefs, QStringLiteral("Preferences store: cannot create %1").arg(dir));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logLine(lcPrefs, QStringLiteral("Preferences store: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Private before any byte of a value lands in it.
    file.setPermissions(fileMode);
    file.write(QJsonDocument(next).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        logLine(lcPrefs, QStringLiteral("Preferences store: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Set again on the final path after the commit has moved the file into place.
    QFile::setPermissions(path, fileMode);
    m_values = next;
    return true;
}
