#pragma once

#include <QString>

#include <functional>

class QObject;

// Checks a password against its stored hash on a worker thread, so the deliberately slow hash
// never holds up the event loop that answers everyone else. `done` runs on the event loop,
// unless `context` is gone by then.
namespace PasswordCheck {
void verify(const QString &password, const QString &storedHash, QObject *context, std::function<void(bool)> done);
}
