#include "app/app_translation.h"

#include <QCoreApplication>
#include <QTranslator>

QLocale formattingLocale(const QLocale &formats)
{
    // "C" is no one's locale: a bare container or a service started without LANG.
    if (formats.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return formats;
}

QString installTranslation(const QStringList &uiLanguages, const QLocale &formats)
{
    // One translator for the process: tests set the program up several times.
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    QLocale::setDefault(formattingLocale(formats));
    for (QString language : uiLanguages) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        auto *translator = new QTranslator;
        if (translator->load(QStringLiteral("quorvel_") + language, QStringLiteral(":/i18n"))) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return language;
        }
        delete translator;
    }
    return {};
}
