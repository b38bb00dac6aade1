#include "translations.h"

#include <QCoreApplication>
#include <QTranslator>

bool installTranslation(QCoreApplication &app, const QLocale &locale)
{
    auto *translator = new QTranslator(&app);
    // Tries each of the locale's UI languages, "de_DE" before "de".
    if (!translator->load(locale, QStringLiteral("tindravel"), QStringLiteral("_"),
                          QString::fromLatin1(kTranslationsDir)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
