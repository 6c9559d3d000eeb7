#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What the worker wrote about a task when starting its timer, kept on this machine (it is never
// sent): $XDG_DATA_HOME/quorvel/task_notes.json, one note per task, the latest. Reopening the task,
// or the program, shows it again.
class TaskNotes
{
public:
    struct Note
    {
        QString text;
        QDateTime writtenAt;
    };

    static std::optional<Note> load(qint64 taskId);
    // False (and one log line) when it could not be written.
    static bool save(qint64 taskId, const Note &note);
    static QString filePath();
};
