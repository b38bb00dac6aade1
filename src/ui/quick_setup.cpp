#include "quick_setup.h"

#include "icon_provider.h"

#include <QQmlEngine>
#include <QQuickStyle>

void setUpQuickStyle()
{
    // Fusion draws with the system palette, so a dark desktop theme carries over.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

void prepareEngine(QQmlEngine &engine)
{
    // Where the module lives, so that `import Tindravel` finds its QML types from
    // outside the module too (Qt 6.4 does not look there by itself).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}
