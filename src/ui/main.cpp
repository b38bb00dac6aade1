// tindravel: the tray utility. No command-line options; the relay's base URL
// comes from TINDRAVEL_BASE_URL or the built-in default.

#include "ui/quick_setup.h"
#include "ui/single_instance.h"
#include "ui/tindravel_app.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TindravelPlugin)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tindravel"));
    QApplication::setDesktopFileName(QStringLiteral("tindravel"));
    setUpQuickStyle();

    // A second launch (from the launcher, say) shows the running instance's panel.
    SingleInstance instance;
    if (instance.forwardToRunningInstance())
        return EXIT_SUCCESS;

    TindravelApp tindravel;
    if (!tindravel.start()) {
        std::fputs("tindravel: the panel's QML failed to load\n", stderr);
        return EXIT_FAILURE;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, &tindravel,
                     &TindravelApp::showPanel);
    return QApplication::exec();
}
