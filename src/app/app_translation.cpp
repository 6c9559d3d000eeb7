#include "app/app_translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

QString installTranslation(const QStringList &uiLanguages)
{
    // One translator for the process: tests set the program up several times.
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    for (QString language : uiLanguages) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        auto *translator = new QTranslator;
        if (translator->load(QStringLiteral("quorvel_") + language, QStringLiteral(":/i18n"))) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            QLocale::setDefault(QLocale::system());
            return language;
        }
        delete translator;
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return {};
}
