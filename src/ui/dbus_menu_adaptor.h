/*
 * Declares the D-Bus face of the menu: QtDBus derives the exported methods, signals and properties
 * from the slots, signals and Q_PROPERTY lines here. Names, argument types and their order are
 * therefore what trays see, and changing one changes the protocol.
 */
#pragma once

#include "tray_dbus_types.h"

#include <QDBusAbstractAdaptor>

class DBusMenu;

// com.canonical.dbusmenu for a DBusMenu, its parent. Unknown ids answer with the
// interface's own error, as trays expect; a click becomes DBusMenu::clicked.
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // The menu becomes the QObject parent, which QtDBus requires for finding the adaptor and which
    // deletes it.
    explicit DBusMenuAdaptor(DBusMenu *menu);

    [[nodiscard]] uint version() const { return 3; }
    [[nodiscard]] QString textDirection() const;
    [[nodiscard]] QString status() const { return QStringLiteral("normal"); }
    [[nodiscard]] QStringList iconThemePath() const { return {}; }

public slots:
    // A non-const reference is an extra output to QtDBus: the reply carries the revision first,
    // then the layout.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   DBusMenuLayoutItem &layout);
    DBusMenuItemPropertiesList GetGroupProperties(const QList<int> &ids,
                                                  const QStringList &propertyNames);
    QDBusVariant GetProperty(int id, const QString &name);
    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp);
    QList<int> EventGroup(const DBusMenuEventList &events);
    bool AboutToShow(int id);
    // Replies with two lists, the returned one first and idErrors second.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors);

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const DBusMenuItemPropertiesList &updatedProps,
                                const DBusMenuItemPropertyNamesList &removedProps);
    void ItemActivationRequested(int id, uint timestamp);

private:
    void unknownId(int id);

    // Not owned; as the parent, it outlives the slots' use of it.
    DBusMenu *m_menu;
};
