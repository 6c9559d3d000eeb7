#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

// The user's private key-value store: one JSON object in
// $XDG_CONFIG_HOME/quorvel/preferences.json. Values keep their JSON type. Every write replaces
// the file atomically (mode 0600, directory 0700). A file that does not parse is set aside and
// the store starts empty.
class PreferencesStore
{
public:
    static PreferencesStore &instance();

    QVariant value(const QString &key) const; // invalid QVariant when absent
    bool contains(const QString &key) const;
    bool setValue(const QString &key, const QVariant &value); // false (and a log line) when the write fails
    bool remove(const QString &key);
    void reload(); // re-reads the file, e.g. after XDG_CONFIG_HOME changed
    // Counts the reads of the file, so a cache of stored values knows when to read again.
    quint64 generation() const;

    static QString filePath();

private:
    PreferencesStore();
    bool write(const QJsonObject &next);

    QJsonObject m_values;
    bool m_loaded = false;
    quint64 m_generation = 0;
    void ensureLoaded() const;
};
