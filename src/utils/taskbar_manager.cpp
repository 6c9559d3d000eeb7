#include "utils/taskbar_manager.h"

QCoro::Task<> TaskbarManager::clearTaskbarProgress()
{
    co_return;
}
