#pragma once

#include <QQuickImageProvider>

// Draws the module's SVG icons in a chosen colour, so that a symbol follows the
// palette (dark themes) the way text does. Image source form:
// "image://icon/<name>/<colour>", e.g. "image://icon/checkmark/#30d158"; set
// sourceSize to the wanted size in device pixels.
class IconProvider : public QQuickImageProvider
{
public:
    IconProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The resource path of the icon `name` ("pawprint", "checkmark", ...).
    [[nodiscard]] static QString iconPath(const QString &name);
};
