#pragma once

#include <QString>

class ServerProcess;

// A small organisation made through the server's administration commands: one user with two
// assigned tasks in a staged project, plus work assigned to nobody (which must stay unseen).
struct OrganisationSeed
{
    QString login = QStringLiteral("marit");
    // Spaces and letters beyond ASCII: the client must pass the password on unaltered.
    QString password = QStringLiteral("tide table 7 \u00c6\u00d8");
    qint64 projectId = 0;        // "Harbour Survey", the user's only project
    qint64 otherProjectId = 0;   // "Lighthouse Repairs", nothing of it assigned
    qint64 fieldworkStageId = 0; // sequence 1, made after the reporting stage
    qint64 reportingStageId = 0; // sequence 2
    qint64 measureTaskId = 0;    // in fieldwork, assigned, with a description
    qint64 draftTaskId = 0;      // in reporting, assigned
    qint64 chartsTaskId = 0;     // in reporting, not assigned

    static constexpr const char *measureDescription = "Soundings along the quay";

    // Runs the commands; false with the failing command's output in *error.
    bool create(const ServerProcess &server, QString *error);
};
