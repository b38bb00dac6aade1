/*
 * Turns a tray's D-Bus traffic into calls on the item: property reads fetch its current values, so
 * nothing is cached here, and method calls are re-emitted as its signals.
 */
#include "status_notifier_item_adaptor.h"

#include "status_notifier_item.h"

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem *item)
    : QDBusAbstractAdaptor(item), m_item(item)
{
    // Qt D-Bus sends the adaptor's own signals, so the item's are chained to them; without this a
    // tray would not hear of a new title.
    connect(item, &StatusNotifierItem::NewTitle, this, &StatusNotifierItemAdaptor::NewTitle);
    connect(item, &StatusNotifierItem::NewIcon, this, &StatusNotifierItemAdaptor::NewIcon);
    connect(item, &StatusNotifierItem::NewToolTip, this, &StatusNotifierItemAdaptor::NewToolTip);
}

QString StatusNotifierItemAdaptor::title() const
{
    return m_item->title();
}

QString StatusNotifierItemAdaptor::iconThemePath() const
{
    return m_item->iconThemePath();
}

QDBusObjectPath StatusNotifierItemAdaptor::menu() const
{
    return QDBusObjectPath(QString::fromLatin1(kStatusNotifierMenuPath));
}

QString StatusNotifierItemAdaptor::iconName() const
{
    return m_item->iconName();
}

DBusIconPixmapList StatusNotifierItemAdaptor::iconPixmap() const
{
    return m_item->iconPixmaps();
}

DBusToolTip StatusNotifierItemAdaptor::toolTip() const
{
    return m_item->toolTip();
}

void StatusNotifierItemAdaptor::Activate(int x, int y)
{
    // Coordinates pass through unchecked: Activate(0, 0) emits QPoint(0, 0), which
    // TrayController::fromHostPoint() turns into "no point".
    emit m_item->activated(QPoint(x, y));
}

void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y)
{
    emit m_item->secondaryActivated(QPoint(x, y));
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y)
{
    emit m_item->contextMenuRequested(QPoint(x, y));
}

void StatusNotifierItemAdaptor::Scroll(int, const QString &)
{
    // Nothing here has a value to scroll through.
}

void StatusNotifierItemAdaptor::ProvideXdgActivationToken(const QString &token)
{
    // TrayController holds the token until its next showPanel(), so it has to arrive before the
    // activation it is for.
    emit m_item->activationTokenProvided(token);
}
