#pragma once

#include <QCoro/QCoroTask>

// The program shows no progress on the taskbar; the tracking engine still awaits this call.
class TaskbarManager
{
public:
    TaskbarManager() = delete;
    static QCoro::Task<> clearTaskbarProgress();
};
