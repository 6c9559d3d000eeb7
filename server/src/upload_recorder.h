#pragma once

#include "api_reply.h"

#include <QByteArray>

class Database;

// Records one screenshot upload ("/timesheet/screenshot") for a signed-in user: checks every
// member, the task, the timesheet and the images first, then stores the upload, its tracked
// minutes and its PNG files all together or not at all. An upload with the user, task, capture
// time and images of one already stored is the same upload sent again (the client replays
// uploads whose answer it lost): it is answered as the first time and nothing new is stored. A
// different capture in the same second is a new upload.
class UploadRecorder
{
public:
    static constexpr int maxImages = 16;
    static constexpr qint64 maxCount = 10'000'000; // per upload, for each count and duration
    static constexpr qint64 maxAgeSeconds = 30LL * 24 * 3600;
    static constexpr qint64 maxAheadSeconds = 5 * 60;

    explicit UploadRecorder(Database &db) : m_db(db) {}

    // `body` is the request body as it arrived.
    ApiReply record(qint64 userId, const QByteArray &body);

    struct Upload;

private:
    struct Outcome
    {
        ApiReply reply;
        bool transient = false; // worth running again
    };
    Outcome store(qint64 userId, const Upload &upload, qint64 cap, qint64 now);

    Database &m_db;
};
