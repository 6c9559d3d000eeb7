#pragma once

#include <QString>

// The messages of the server calls are English where they are made, so the log keeps them as
// they are; each is marked QT_TRANSLATE_NOOP("ApiMessage", ...) and translated only where a screen
// shows it.
namespace ApiMessageText {

// The message in the user's language: a marked message as a whole, or a marked frame
// ("Connection failed: %1", "Error loading task details: ") with the rest, itself shown the same
// way, after it. Anything else (the server's own words, a raw error) stays as it is.
QString shown(const QString &message);

} // namespace ApiMessageText
