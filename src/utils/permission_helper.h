#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// Adds the user to the system's "input" group with administrator rights (pkexec usermod), so
// system-wide activity tracking works after the next log-in. The dialogs around it belong to
// the status card that offers it.
class PermissionHelper
{
public:
    PermissionHelper() = delete;

    struct Outcome
    {
        bool success = false;
        QString error; // the failure text when not successful
    };

    // Runs "pkexec usermod -a -G input $USER" as an argument vector and waits for it.
    static QCoro::Task<Outcome> enableEnhancedTracking();
};
