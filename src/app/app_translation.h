#pragma once

#include <QLocale>
#include <QStringList>

// The program's texts in the user's language, when the program carries a translation for it
// (":/i18n/quorvel_<language>.qm", the first of the user's languages that has one); English
// otherwise. Dates, times and numbers follow `formats`, the user's locale, whether or not a
// translation was found; a system that names no locale (C, POSIX) gets English (United States).
// Returns the language loaded, empty for English.
QString installTranslation(const QStringList &uiLanguages, const QLocale &formats = QLocale::system());

// The locale the program formats with for the user's locale `formats`.
QLocale formattingLocale(const QLocale &formats);
