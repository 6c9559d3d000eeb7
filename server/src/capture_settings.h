#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class Database;

// The capture settings an administrator sets: "screenshot_time_interval" (minutes above 0 up to
// 1440), "is_random_screenshot" (bool), "idle_threshold" (minutes up to 1440, 0 switches idle
// detection off) and "capture_mode" ("all", "active", "individual"). Minutes may be reals (0.5),
// as the client reads them, so short sessions can be tried.
class CaptureSettings
{
public:
    explicit CaptureSettings(Database &db) : m_db(db) {}

    static const QStringList &keys();

    // The four settings with their JSON types, or nothing on a storage failure.
    std::optional<QJsonObject> current(QString *error);
    // Checks and stores one setting given as text (as typed on the command line).
    bool set(const QString &key, const QString &text, QString *error);

    // A fingerprint of the settings: the first 48 bits of the SHA-256 of their canonical JSON,
    // so it is an exact JSON integer and changes whenever a value changes.
    static qint64 hashOf(const QJsonObject &settings);

private:
    Database &m_db;
};
