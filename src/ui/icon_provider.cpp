/*
 * Turns an id made of an icon name and a colour into a tinted image: the SVG resource is rendered
 * onto a transparent canvas, then its painted pixels are recoloured.
 */
#include "icon_provider.h"

#include <QColor>
#include <QPainter>
#include <QSvgRenderer>

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString IconProvider::iconPath(const QString &name)
{
    return QStringLiteral(":/qt/qml/Tindravel/icons/%1.svg").arg(name);
}

QImage IconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // The colour follows the last "/", since a name never holds one.
    const qsizetype slash = id.lastIndexOf(u'/');
    // "checkmark/#30d158" splits into "checkmark" and "#30d158"; an id without a slash is all name
    // and is drawn black.
    const QString name = slash < 0 ? id : id.left(slash);
    const QColor colour = slash < 0 ? QColor(Qt::black) : QColor(id.mid(slash + 1));

    QSvgRenderer renderer(iconPath(name));
    if (!renderer.isValid())
        return {};
    QSize target = renderer.defaultSize();
    // A 24x12 icon asked for at 48x48 becomes 48x24; a request with a zero or negative side keeps
    // the default size.
    if (requestedSize.isValid() && !requestedSize.isEmpty())
        target = target.scaled(requestedSize, Qt::KeepAspectRatio);
    if (size)
        *size = target;

    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, whose alpha would show up in the tint below.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Keep the icon's shape, take the colour from the caller.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour.isValid() ? colour : QColor(Qt::black));
    return image;
}
