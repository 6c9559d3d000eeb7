#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "services/screenshot_upload.h"

// Where screenshot uploads wait for the server: a file of its own,
// $XDG_DATA_HOME/quorvel/offline_screenshot_queue.json (default ~/.local/share/...), holding a
// JSON array of upload objects. Kept apart from the preferences so that a preference write never
// rewrites megabytes of images. Written atomically, 0600 in a 0700 directory.
class OfflineScreenshotStore
{
public:
    static QString filePath();
    static constexpr const char *legacyPreferenceKey = "offline_screenshot_queue";

    // The stored list, oldest first. Items still kept under the old preference key are moved into
    // the file. A value that is not a JSON array of objects is set aside in a side file (one log
    // line) and counts as empty.
    QJsonArray load();
    bool save(const QJsonArray &items); // false (and a log line) when the write failed

private:
    static void setAside(const QString &what, const QByteArray &content, const QString &reason);
};
