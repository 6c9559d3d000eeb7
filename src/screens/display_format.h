#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// Texts the screens build from server figures and durations. Pure functions, so every screen
// formats the same value the same way.
namespace DisplayFormat {

// Projects summary cards: 0h, 30m, 1h, 1h 15m.
QString summaryHours(double hours);
// Tiles and the tasks summary: 0m, 30m, 1.3h (one decimal, a tie rounds up).
QString shortHours(double hours);
// A running clock: hours not wrapped at 24, each part at least two digits (00:05:09, 123:04:05).
QString clock(qint64 seconds);
// Task detail figures: hours and minutes, 01:30.
QString hoursMinutes(double hours);
// Screenshot interval in minutes: 30 seconds, 1 minute, 2.5 minutes; an absent value reads 5 minutes.
QString interval(const QVariant &minutes);

// Two letters for a project tile: first letters of the first two words, or the first two
// characters of a single word; "P" for an empty name.
QString projectInitials(const QString &name);
// One letter for a task avatar; "T" for an empty name.
QString taskInitial(const QString &name);
// First user-perceived character, so an emoji or accented letter is never cut in half.
QString firstCharacter(const QString &text);

// A server value as text: texts as they are, numbers in their ordinary form, anything else
// (absent, null, lists, maps) as an empty text.
QString text(const QVariant &value);
// A server figure as a number: numbers and numeric texts; anything else is 0.
double number(const QVariant &value);
// A server id: whole numbers, also sent as text ("12"); anything else is nothing.
std::optional<qint64> id(const QVariant &value);

} // namespace DisplayFormat
