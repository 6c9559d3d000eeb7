#include "services/outbox_sync.h"

#include "common/log.h"
#include "services/api_service.h"
#include "services/outbox.h"

OutboxSync::OutboxSync(Outbox &outbox, Upload upload, QObject *parent)
    : QObject(parent), m_outbox(outbox), m_upload(upload ? std::move(upload) : Upload(&ApiService::uploadScreenshot))
{
}

QCoro::Task<> OutboxSync::sync()
{
    if (m_syncing) {
        m_again = true;
        co_return;
    }
    m_syncing = true;
    qsizetype failed = 0;
    do {
        m_again = false;
        QCoro::Task<qsizetype> passing = pass();
        failed = co_await passing;
        if (failed >= 0)
            emit passEnded(int(failed));
    } while (m_again);
    m_syncing = false;
    emit finished(int(std::max<qsizetype>(failed, 0)));
}

QCoro::Task<qsizetype> OutboxSync::pass()
{
    // The items kept now; those kept while this pass waits go in the next one.
    const QList<Outbox::Entry> entries = m_outbox.entries();
    if (entries.isEmpty())
        co_return -1; // nothing to send: no pass
    logLine(lcEngine, QStringLiteral("Syncing %1 offline screenshots...").arg(entries.size()));
    qsizetype failed = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Outbox::Entry &entry = entries.at(i);
        QCoro::Task<Outbox::ReadResult> reading = m_outbox.read(entry);
        const Outbox::ReadResult read = co_await reading;
        QString error = read.error;
        std::optional<ScreenshotUpload> upload;
        if (read.item)
            upload = ScreenshotUpload::fromJson(*read.item, &error);
        if (!upload) {
            logLine(lcEngine, QStringLiteral("Error syncing offline item: ") + error);
            ++failed;
            continue;
        }
        const bool withoutTimesheet = upload->timesheetId == 0;
        upload->timesheetId = m_outbox.timesheetFor(entry);
        QCoro::Task<ApiResult<UploadReceipt>> uploading = m_upload(*upload);
        const ApiResult<UploadReceipt> result = co_await uploading;
        if (!result.isSuccess()) {
            ++failed;
            // Refused by the server: the next item may still go. Anything else (no answer, not
            // signed in) would fail the same way for every item left: they wait for the next sync.
            if (result.errorKind() != ApiErrorKind::Server) {
                const qsizetype left = entries.size() - i - 1;
                failed += left;
                if (left > 0)
                    logLine(lcEngine, QStringLiteral("The server cannot be reached: %1 more screenshots wait for the next sync").arg(left));
                break;
            }
            continue;
        }
        QCoro::Task<> removing = m_outbox.remove(entry);
        co_await removing;
        // The server opened a timesheet for this session: the rest of the session goes there.
        const std::optional<qint64> id = result.value().timesheetIdNumber();
        if (withoutTimesheet && upload->timesheetId == 0 && upload->sessionStartedAt && id && *id > 0) {
            QCoro::Task<> assigning = m_outbox.assignTimesheet(*upload->sessionStartedAt, upload->taskId, *id);
            co_await assigning;
            emit timesheetCreated(*id, *upload);
        }
    }
    if (failed > 0)
        logLine(lcEngine, QStringLiteral("%1 screenshots failed to sync").arg(failed));
    else
        logLine(lcEngine, QStringLiteral("All offline screenshots synced successfully"));
    co_return failed;
}
