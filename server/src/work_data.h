#pragma once

#include "api_reply.h"

#include <QDateTime>

class Database;

// The answers of "/projects", "/tasks" and "/task_details" for one user, with hours from the
// time uploads recorded (TimeLedger) on the server's local calendar at `now`.
class WorkData
{
public:
    WorkData(Database &db, qint64 userId, QDateTime now) : m_db(db), m_userId(userId), m_now(std::move(now)) {}

    ApiReply projects();
    ApiReply tasks(qint64 projectId);
    ApiReply taskDetails(qint64 taskId);

private:
    Database &m_db;
    qint64 m_userId;
    QDateTime m_now;
};
