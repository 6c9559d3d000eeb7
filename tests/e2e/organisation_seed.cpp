/*
 * Builds the seed through ServerProcess::admin, one command per object, and stores each new
 * object's id in the struct's fields. The make and run helpers share the ok flag. After the first
 * failure every later command is skipped, its id stays 0, and *error keeps the first failure's
 * text.
 */
#include "organisation_seed.h"

#include "server_process.h"

bool OrganisationSeed::create(const ServerProcess &server, QString *error)
{
    bool ok = true;
    auto make = [&](const QStringList &args, const QByteArray &input = {}) -> qint64 {
        if (!ok)
            return 0;
        const ServerProcess::Run run = server.admin(args, input);
        const qint64 id = ServerProcess::createdId(run);
        // An id of 0 counts as failure, whatever the exit code.
        if (id == 0) {
            ok = false;
            *error = QStringLiteral("%1 failed (%2): %3 %4").arg(args.join(QLatin1Char(' '))).arg(run.exitCode).arg(run.out, run.err);
        }
        return id;
    };
    auto run = [&](const QStringList &args) {
        if (!ok)
            return;
        const ServerProcess::Run r = server.admin(args);
        if (r.exitCode != 0) {
            ok = false;
            *error = QStringLiteral("%1 failed: %2").arg(args.join(QLatin1Char(' ')), r.err);
        }
    };
    const auto id = [](qint64 v) { return QString::number(v); };

    // The password goes in on standard input, as UTF-8 ended by a newline, not as an argument.
    make({QStringLiteral("add-user"), login, QStringLiteral("Marit Olsen")}, password.toUtf8() + '\n');
    projectId = make({QStringLiteral("add-project"), QStringLiteral("Harbour Survey"), QStringLiteral("20")});
    otherProjectId = make({QStringLiteral("add-project"), QStringLiteral("Lighthouse Repairs"), QStringLiteral("10")});
    // Both stages use projectId, so after a failed project they are skipped and stay 0.
    reportingStageId = make({QStringLiteral("add-stage"), id(projectId), QStringLiteral("Reporting"), QStringLiteral("2")});
    fieldworkStageId = make({QStringLiteral("add-stage"), id(projectId), QStringLiteral("Fieldwork"), QStringLiteral("1")});
    measureTaskId = make({QStringLiteral("add-task"), id(projectId), id(fieldworkStageId), QStringLiteral("Measure depths"),
                          QString::fromLatin1(measureDescription)});
    draftTaskId = make({QStringLiteral("add-task"), id(projectId), id(reportingStageId), QStringLiteral("Draft findings")});
    chartsTaskId = make({QStringLiteral("add-task"), id(projectId), id(reportingStageId), QStringLiteral("Print charts")});
    // This task's id is not kept. It and chartsTaskId are never passed to assign.
    make({QStringLiteral("add-task"), id(otherProjectId), QStringLiteral("0"), QStringLiteral("Replace lens")});
    // run checks only the exit code; no created id is expected.
    run({QStringLiteral("assign"), login, id(measureTaskId)});
    run({QStringLiteral("assign"), login, id(draftTaskId)});
    return ok;
}
