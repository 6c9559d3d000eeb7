#pragma once

#include <QString>

#include <optional>

class Database;

// Who works on what: users, projects, stages, tasks and which user is assigned to which
// task. Used by the administration commands, the demo seed and the request handlers.
class Organisation
{
public:
    explicit Organisation(Database &db) : m_db(db) {}

    struct User
    {
        qint64 id = 0;
        QString login;
        QString name;
        QString passwordHash;
        bool active = true;
    };
    struct Task
    {
        qint64 id = 0;
        qint64 projectId = 0;
        qint64 stageId = 0; // 0: no stage
        QString name;
        QString description;
    };

    // Each adder answers the new id, or 0 with *error set.
    qint64 addUser(const QString &login, const QString &name, const QString &password, QString *error);
    bool setPassword(const QString &login, const QString &password, QString *error);
    qint64 addProject(const QString &name, int sequence, QString *error);
    qint64 addStage(qint64 projectId, const QString &name, int sequence, QString *error);
    qint64 addTask(qint64 projectId, qint64 stageId, const QString &name, const QString &description,
                   QString *error);
    bool assign(qint64 userId, qint64 taskId, QString *error);
    // Assigns every task of the project; answers how many were newly assigned, -1 on failure.
    int assignProject(qint64 userId, qint64 projectId, QString *error);

    std::optional<User> userByLogin(const QString &login, QString *error);
    std::optional<Task> task(qint64 id, QString *error);
    bool projectExists(qint64 id, QString *error);
    bool isAssigned(qint64 userId, qint64 taskId, QString *error);
    int userCount(QString *error);

private:
    Database &m_db;
};
