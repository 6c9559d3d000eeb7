#include "services/task_notes.h"

#include "common/log.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QString dataDir()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid by the XDG base directory rules: ignore it.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/quorvel");
}

QJsonObject readAll()
{
    QFile file(TaskNotes::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object(); // unreadable: no notes
}

} // namespace

QString TaskNotes::filePath()
{
    return dataDir() + QStringLiteral("/task_notes.json");
}

std::optional<TaskNotes::Note> TaskNotes::load(qint64 taskId)
{
    const QJsonObject note = readAll().value(QString::number(taskId)).toObject();
    const QString text = note.value(QStringLiteral("description")).toString();
    const QDateTime at = QDateTime::fromString(note.value(QStringLiteral("written_at")).toString(), Qt::ISODate);
    if (text.isEmpty() || !at.isValid())
        return std::nullopt;
    return Note{text, at};
}

bool TaskNotes::save(qint64 taskId, const Note &note)
{
    QJsonObject notes = readAll();
    notes.insert(QString::number(taskId), QJsonObject{{QStringLiteral("description"), note.text},
                                                      {QStringLiteral("written_at"), note.writtenAt.toString(Qt::ISODate)}});
    const QString dir = dataDir();
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(filePath());
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QJsonDocument(notes).toJson(QJsonDocument::Compact));
        if (file.commit())
            return true;
    }
    logLine(lcScreens, QStringLiteral("Cannot keep the task's description in %1: %2").arg(filePath(), file.errorString()));
    return false;
}
