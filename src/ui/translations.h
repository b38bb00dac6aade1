#pragma once

#include <QLocale>

class QCoreApplication;

// Installs on `app` the translation of the fixed labels (panel and tray menu)
// that matches `locale`, the desktop's by default, when one is built in.
// Texts from the relay are never looked up. Call once the application object
// exists and before the QML or the tray menu is created. Returns whether a
// translation was installed.
bool installTranslation(QCoreApplication &app, const QLocale &locale = QLocale::system());

// Where the compiled translations live: tindravel_<language>.qm in this resource folder.
inline constexpr char kTranslationsDir[] = ":/i18n";
