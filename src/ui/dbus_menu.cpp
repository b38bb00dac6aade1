/*
 * Keeps a flat menu as a list of entries and answers questions about it in D-Bus terms. Each added
 * entry raises the revision and emits LayoutUpdated, which tells the tray to fetch the layout
 * again. Lookups by id share one range check, and handleEvent() turns the tray's events into
 * clicked() and opened().
 */
#include "dbus_menu.h"

#include "dbus_menu_adaptor.h"

#include <algorithm>

namespace {

// Requested names that the entry lacks are skipped silently, so the result may be empty.
QVariantMap filtered(const QVariantMap &all, const QStringList &names)
{
    if (names.isEmpty())
        return all;
    QVariantMap kept;
    for (const QString &name : names) {
        if (const auto it = all.constFind(name); it != all.constEnd())
            kept.insert(name, *it);
    }
    return kept;
}

} // namespace

DBusMenu::DBusMenu(QObject *parent) : QObject(parent)
{
    registerTrayDBusTypes();
    new DBusMenuAdaptor(this);
}

int DBusMenu::addAction(const QString &label)
{
    // An id is the entry's position plus one: with two entries present the next gets id 3 and sits
    // at m_entries[2]. Removing or reordering entries would break every lookup by id - 1.
    const int id = int(m_entries.size()) + 1;
    m_entries.append({id, label, false});
    changed();
    return id;
}

void DBusMenu::addSeparator()
{
    m_entries.append({int(m_entries.size()) + 1, QString(), true});
    changed();
}

void DBusMenu::changed()
{
    // Raised before the signal, so a tray that asks at once already gets the new number.
    ++m_revision;
    emit LayoutUpdated(m_revision, 0);
}

QVariantMap DBusMenu::allProperties(int id) const
{
    // The root has no Entry; without this case the index below would be -1. Callers must have
    // checked the upper bound.
    if (id == 0)
        return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    const Entry &entry = m_entries[id - 1];
    if (entry.separator)
        return {{QStringLiteral("type"), QStringLiteral("separator")}};
    // An underscore marks the access key; the labels have none, so theirs are doubled.
    QString label = entry.label;
    // "A_B" is sent as "A__B".
    label.replace(u'_', QStringLiteral("__"));
    return {{QStringLiteral("label"), label}};
}

std::optional<QVariantMap> DBusMenu::properties(int id, const QStringList &names) const
{
    // With three entries, ids 0 to 3 pass.
    if (id < 0 || id > m_entries.size())
        return std::nullopt;
    return filtered(allProperties(id), names);
}

std::optional<DBusMenuLayoutItem> DBusMenu::layout(int parentId, int depth,
                                                   const QStringList &names) const
{
    std::optional<QVariantMap> props = properties(parentId, names);
    if (!props)
        return std::nullopt;
    DBusMenuLayoutItem item{parentId, *props, {}};
    // Only the root has children.
    if (parentId == 0 && depth != 0) {
        // Entries have no children, so depth -1 and any depth from 1 up give the same result;
        // depth 0 gives the root alone.
        for (const Entry &entry : m_entries)
            item.children.append({entry.id, filtered(allProperties(entry.id), names), {}});
    }
    return item;
}

bool DBusMenu::handleEvent(int id, const QString &eventId)
{
    if (id < 0 || id > m_entries.size())
        return false;
    // The return value reports only whether the id exists: a hover, or a click on a separator,
    // emits nothing and still returns true.
    if (id > 0 && eventId == u"clicked" && !m_entries[id - 1].separator)
        emit clicked(id);
    else if (id == 0 && eventId == u"opened")
        emit opened();
    return true;
}
