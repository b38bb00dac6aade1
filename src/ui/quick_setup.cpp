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
    engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}
