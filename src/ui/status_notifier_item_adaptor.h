/*
 * Describes to Qt D-Bus what a tray can read, call and listen for on the item. Properties are
 * answered by the getters, some from the item and the rest from constants, while the slots hand
 * the tray's calls back to the item. The change signals carry no title, icon or tooltip, so a tray
 * has to read the property again after one.
 */
#pragma once

#include "tray_dbus_types.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>

class StatusNotifierItem;

// org.kde.StatusNotifierItem for a StatusNotifierItem, its parent.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(DBusIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(DBusIconPixmapList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(DBusIconPixmapList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(DBusToolTip ToolTip READ toolTip)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item);

    [[nodiscard]] QString category() const { return QStringLiteral("ApplicationStatus"); }
    [[nodiscard]] QString id() const { return QStringLiteral("tindravel"); }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString status() const { return QStringLiteral("Active"); }
    [[nodiscard]] int windowId() const { return 0; }
    [[nodiscard]] QString iconThemePath() const;
    [[nodiscard]] QDBusObjectPath menu() const;
    // A click activates; the menu is for the other button.
    [[nodiscard]] bool itemIsMenu() const { return false; }
    [[nodiscard]] QString iconName() const;
    [[nodiscard]] DBusIconPixmapList iconPixmap() const;
    // Shared by the overlay, attention and movie names: an empty string says there is none, as the
    // empty list below does for pixmaps.
    [[nodiscard]] QString noName() const { return {}; }
    [[nodiscard]] DBusIconPixmapList noPixmap() const { return {}; }
    [[nodiscard]] DBusToolTip toolTip() const;

public slots:
    // Qt D-Bus takes method names and signatures from these slots, so Activate(int, int) is called
    // as "Activate" with "ii"; renaming one or changing its parameters breaks the tray's calls.
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString &orientation);
    void ProvideXdgActivationToken(const QString &token);

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    // Not owned: the item is the QObject parent and deletes this adaptor, so the adaptor must be
    // created on the heap.
    StatusNotifierItem *m_item;
};

// Where the item's menu is exported.
inline constexpr auto kStatusNotifierMenuPath = "/MenuBar";
