#pragma once

#include "api_reply.h"

#include <QJsonObject>

class Database;

// Records one screenshot upload ("/timesheet/screenshot") for a signed-in user: checks every
// member, the task, the timesheet and the images first, then stores the upload, its tracked
// minutes and its PNG files all together or not at all.
class UploadRecorder
{
public:
    explicit UploadRecorder(Database &db) : m_db(db) {}

    ApiReply record(qint64 userId, const QJsonObject &body);

private:
    Database &m_db;
};
