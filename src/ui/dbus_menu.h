#pragma once

#include "tray_dbus_types.h"

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The tray item's menu as the desktop's tray draws it itself (com.canonical.dbusmenu):
// a flat list of entries under the root, id 0. The entries are fixed once the menu is
// published; a click on one arrives as clicked(id). Export it on the bus together with
// its adaptor (DBusMenuAdaptor), which this object makes. Main thread only.
class DBusMenu : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    explicit DBusMenu(QObject *parent = nullptr);

    // Appends an entry; returns its id (never 0, which is the root).
    int addAction(const QString &label);
    void addSeparator();

    // The layout under `parentId`, `depth` levels deep (-1: all), with only the named
    // properties (all when `names` is empty). Nothing for an unknown id.
    [[nodiscard]] std::optional<DBusMenuLayoutItem> layout(int parentId, int depth,
                                                           const QStringList &names) const;
    // The properties of one entry, filtered as layout() filters them; nothing when unknown.
    [[nodiscard]] std::optional<QVariantMap> properties(int id, const QStringList &names) const;
    [[nodiscard]] uint revision() const { return m_revision; }

    // An event from the tray ("clicked", "hovered", "opened", "closed"). False for an
    // unknown id.
    bool handleEvent(int id, const QString &eventId);

signals:
    // The user chose the entry `id`.
    void clicked(int id);
    // The tray opened the menu: the user clicked the icon for it.
    void opened();
    // The entries changed; relayed over the bus by the adaptor.
    void LayoutUpdated(uint revision, int parent);

private:
    struct Entry
    {
        int id;
        QString label;
        bool separator;
    };

    [[nodiscard]] QVariantMap allProperties(int id) const;
    void changed();

    QList<Entry> m_entries;
    uint m_revision = 1;

    // Answers the bus's calls with errors, through the call's context kept here.
    friend class DBusMenuAdaptor;
};
