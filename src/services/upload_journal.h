#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include "services/screenshot_upload.h"

// Where the screenshot queue puts a captured upload before sending it, so that a kill or a lost
// display in the middle of the upload loses nothing: the next start sends it.
class UploadJournal
{
public:
    virtual ~UploadJournal() = default;
    // On disk before it is sent: what names it, or none when it could not be written (the upload
    // is then sent all the same, and kept the usual way should it fail).
    virtual QCoro::Task<std::optional<QString>> hold(ScreenshotUpload upload) = 0;
    // The server accepted it, or it failed and now waits for a later sync.
    virtual QCoro::Task<> release(QString held, bool accepted) = 0;
};
