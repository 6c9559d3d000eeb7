#pragma once

#include <QString>

// How the list screens match a search: case and accents do not count ("uberpr" finds
// "Überprüfung", "CAFE" finds "café"). Spaces count as typed.
namespace SearchText {

// Case-folded, compatibility-decomposed, with the combining marks left out.
QString fold(const QString &text);

// Whether `name` holds the search text; an empty search holds everything.
bool matches(const QString &name, const QString &search);

} // namespace SearchText
