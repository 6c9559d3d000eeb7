#pragma once

#include <QStringList>

// The program's texts in the user's language, when the program carries a translation for it
// (":/i18n/quorvel_<language>.qm", the first of the user's languages that has one). Dates, times
// and numbers then follow the user's locale; without a translation the program stays in English
// (United States), its formatting included. Returns the language loaded, empty for English.
QString installTranslation(const QStringList &uiLanguages);
