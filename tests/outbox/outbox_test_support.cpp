/*
 * Helpers shared by the outbox tests. OutboxHome points HOME and the XDG config and data variables
 * at a temporary folder and writes the sign-in preferences for a given server, putting the old
 * variables back when destroyed. keptItem builds upload bodies of a chosen image size, itemFiles
 * lists the kept item files in name order, and runOutboxChild is what a child process of a test
 * runs in its role.
 */
#include "outbox_test_support.h"

#include "await_task.h"
#include "common/log.h"
#include "platform/preferences_store.h"
#include "services/outbox.h"
#include "services/outbox_sync.h"

#include <QCoreApplication>

#include <QDir>
#include <QJsonArray>

namespace {
// The variables OutboxHome saves and restores, in the same order as m_saved.
const char *kVariables[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
}

OutboxHome::OutboxHome(const QString &baseUrl)
{
    for (int i = 0; i < 3; ++i)
        m_saved[i] = qgetenv(kVariables[i]);
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
    QDir().mkpath(dataDir());
    PreferencesStore &prefs = PreferencesStore::instance();
    // Reloaded after the variables change so the three sign-in values go into the preferences
    // under the new config folder.
    prefs.reload();
    prefs.setValue(QStringLiteral("base_url"), baseUrl);
    prefs.setValue(QStringLiteral("database_name"), QStringLiteral("demo"));
    prefs.setValue(QStringLiteral("api_key"), QStringLiteral("outbox-test-key"));
}

OutboxHome::~OutboxHome()
{
    for (int i = 0; i < 3; ++i)
        qputenv(kVariables[i], m_saved[i]);
    // Reloaded again so the preferences singleton follows the restored folders.
    PreferencesStore::instance().reload();
}

QJsonObject keptItem(qint64 timeCaptured, qint64 timesheetId, qint64 taskId, std::optional<qint64> session, int imageBytes)
{
    // Starts from a fixed Base64 prefix, then grows by letters cycling A to Z by the current
    // length.
    QString image = QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ");
    while (image.size() < imageBytes)
        image += QLatin1Char('A' + char(image.size() % 26));
    // Cut to a multiple of four, whole Base64 groups: 64 keeps 64, 4096 keeps 4096, 63 would keep
    // 60.
    image.truncate(imageBytes - imageBytes % 4);
    QJsonObject item{{"timesheet_id", timesheetId}, {"task_id", taskId}, {"total_spent_mins", 1},
                     {"screenshot_image", QJsonArray{image}}, {"time_captured", timeCaptured},
                     {"keystroke_count", 11}, {"mouseclick_count", 2}, {"mouse_movement_pixels", 300},
                     {"active_app", "Editor"}, {"active_window_title", "notes.txt"},
                     {"active_url", QJsonValue()}, {"idle_time_seconds", 5}, {"active_time_seconds", 55},
                     {"description", "Activity tracked"}};
    // Without a session, session_started_at is left out of the item.
    if (session)
        item.insert(QStringLiteral("session_started_at"), *session);
    return item;
}

QStringList itemFiles(const QString &outboxDir)
{
    // Only regular *.upload files, sorted by name, so zero-padded position names come out in keep
    // order.
    return QDir(outboxDir).entryList({QStringLiteral("*.upload")}, QDir::Files, QDir::Name);
}

int runOutboxChild(const QString &role)
{
    installLogHandler();
    PreferencesStore::instance().reload();
    Outbox outbox;
    const bool open = awaitTask(outbox.open()).value_or(false);
    if (role == QLatin1String("hold")) {
        // Flushed at once so the parent's waitForReadyRead sees the answer; the event loop then
        // keeps the outbox open.
        printf("%s\n", open ? "open" : qPrintable(QStringLiteral("refused: ") + outbox.openError()));
        fflush(stdout);
        return QCoreApplication::exec(); // until killed
    }
    if (role == QLatin1String("sync")) {
        OutboxSync sync(outbox);
        // Exits with 0 only when the open succeeded and the sync finished within five minutes; an
        // unknown role returns 2.
        return open && awaitTask(sync.sync(), 300000) ? 0 : 1;
    }
    return 2;
}
