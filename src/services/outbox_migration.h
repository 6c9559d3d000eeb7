#pragma once

#include <QCoro/QCoroTask>

class Outbox;

// Moves the offline lists that older versions kept into the outbox, oldest first: the preference
// "offline_screenshot_queue", then the file offline_screenshot_queue.json in the data folder. A
// source is removed only once every item of it is in the outbox (a start cut short moves the rest
// next time, never an item twice); what cannot be read is set aside first, and stays where it is
// when even that fails.
QCoro::Task<> migrateOldOfflineLists(Outbox &outbox);
