/*
 * Translates D-Bus method calls into calls on the DBusMenu and its optional results into replies.
 * Where a method asks about a single id, an unknown one becomes an error reply; the group methods
 * leave such ids out or list them, so one bad id does not spoil the rest. No menu state is kept
 * here.
 */
#include "dbus_menu_adaptor.h"

#include "dbus_menu.h"

#include <QGuiApplication>

namespace {

constexpr auto kUnknownIdError = "com.canonical.dbusmenu.UnknownId";

} // namespace

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenu *menu) : QDBusAbstractAdaptor(menu), m_menu(menu)
{
    // Signal to signal: each change of the menu goes out on the bus with its arguments unchanged.
    connect(menu, &DBusMenu::LayoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
}

QString DBusMenuAdaptor::textDirection() const
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

// Outside a D-Bus call there is no context to reply to, so a direct call sends nothing and just
// gets the caller's fallback value.
void DBusMenuAdaptor::unknownId(int id)
{
    // QtDBus keeps the call's context on the adaptor's parent.
    if (m_menu->calledFromDBus())
        m_menu->sendErrorReply(QString::fromLatin1(kUnknownIdError),
                               QStringLiteral("No menu entry has the id %1").arg(id));
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                                DBusMenuLayoutItem &layout)
{
    const std::optional<DBusMenuLayoutItem> found =
        m_menu->layout(parentId, recursionDepth, propertyNames);
    if (!found) {
        unknownId(parentId);
        // Once an error reply has been sent, QtDBus ignores the return value and the output
        // argument.
        return 0;
    }
    layout = *found;
    return m_menu->revision();
}

DBusMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int> &ids,
                                                               const QStringList &propertyNames)
{
    // Unknown ids are left out, as the interface asks.
    DBusMenuItemPropertiesList result;
    for (const int id : ids) {
        if (const std::optional<QVariantMap> props = m_menu->properties(id, propertyNames))
            result.append({id, *props});
    }
    return result;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString &name)
{
    // The list holds exactly one name, even if that name is empty, so it never triggers the "empty
    // means all" rule of properties().
    const std::optional<QVariantMap> props = m_menu->properties(id, {name});
    if (!props) {
        unknownId(id);
        return QDBusVariant(QVariant(0));
    }
    // A known id can still lack the property, such as "label" on a separator; this gets a
    // different error from an unknown id.
    if (!props->contains(name)) {
        if (m_menu->calledFromDBus())
            m_menu->sendErrorReply(
                QDBusError::InvalidArgs,
                QStringLiteral("The entry %1 has no property %2").arg(id).arg(name));
        // Only fills the return value; over the bus the error above is the answer.
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(props->value(name));
}

void DBusMenuAdaptor::Event(int id, const QString &eventId, const QDBusVariant &, uint)
{
    if (!m_menu->handleEvent(id, eventId))
        unknownId(id);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList &events)
{
    // Every event is handled, even after an unknown id. With three entries, events for ids 2, 9
    // and 3 deliver 2 and 3 and return [9].
    QList<int> idErrors;
    for (const DBusMenuEvent &event : events) {
        if (!m_menu->handleEvent(event.id, event.eventId))
            idErrors.append(event.id);
    }
    return idErrors;
}

bool DBusMenuAdaptor::AboutToShow(int id)
{
    // Only the presence of a result matters here; the properties themselves are dropped.
    if (!m_menu->properties(id, {}))
        unknownId(id);
    // The entries never change once published: nothing to update.
    return false;
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
{
    idErrors.clear();
    for (const int id : ids) {
        if (!m_menu->properties(id, {}))
            idErrors.append(id);
    }
    // The returned list names menus that need an update, which is none; unknown ids travel
    // separately in idErrors.
    return {};
}
