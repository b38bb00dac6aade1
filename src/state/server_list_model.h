#pragma once

#include "api/records.h"
#include "keyed_list_model.h"

#include <QPointer>

class RelayViewModel;

// The server cards of the Stats tab, following RelayViewModel::serverList by
// server id. Every card text is computed here, from the row's statistics.
class ServerListModel : public KeyedListModel<ServerListModel, ServerItem>
{
    Q_OBJECT

public:
    enum Role
    {
        ServerIdRole = Qt::UserRole, // the server id, passed to the admin actions
        HeaderTitleRole,             // flag, a blank, the id
        UsersTextRole,               // "3 users"
        DownTrafficRole,             // traffic of the down row
        DownSpeedRole,               // rate of the down row, with "/s"
        UpTrafficRole,               // traffic of the up row
        UpSpeedRole,                 // rate of the up row, with "/s"
        PingTextRole,                // "20.000 ms"
        PingColorRole,               // 0 green, 1 yellow, 2 red
        UptimeTextRole,              // "1d 0h"
        ShownHeaderTitleRole,        // the header title as drawn: bounded and bidi-isolated parts
    };
    Q_ENUM(Role)

    explicit ServerListModel(RelayViewModel *vm, QObject *parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // A row's identity: its id.
    static const QString &identity(const ServerItem &item) { return item.id; }

    // While held, the rows stay as they are, so that cards nobody sees are not
    // laid out again on every poll; releasing brings them to the model's list in
    // one keyed update. Not held at first.
    void setHeld(bool held);

private:
    void follow();
    // Takes the model's list in full.
    void takeList();

    QPointer<RelayViewModel> m_vm;
    bool m_held = false;
    // The model's list changed while held.
    bool m_behind = false;
    // The revision of the model's list that the rows hold.
    quint64 m_revision = 0;
};
