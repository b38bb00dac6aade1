/*
 * Turns the view model's server list into card rows and keeps them current at the least cost. Each
 * list change reaches follow(), which notes it for later while held, updates just the changed rows
 * when it can, and otherwise takes the whole list. m_revision ties these paths together by
 * recording which assignment of the list the rows reflect.
 */
#include "server_list_model.h"

#include "api/text.h"
#include "relay_view_model.h"
#include "display/card_texts.h"

#include <utility>

ServerListModel::ServerListModel(RelayViewModel *vm, QObject *parent)
    : KeyedListModel(parent), m_vm(vm)
{
    takeList();
    connect(vm, &RelayViewModel::serverListChanged, this, &ServerListModel::follow);
}

void ServerListModel::setHeld(bool held)
{
    m_held = held;
    // The exchange clears the mark as it reads it, so a release reloads only if the list changed
    // while held, and a repeated release does nothing.
    if (!held && std::exchange(m_behind, false) && m_vm)
        takeList();
}

void ServerListModel::follow()
{
    if (m_held) {
        m_behind = true;
        return;
    }
    if (!m_vm)
        return;
    // The model tells which rows changed when it kept its servers and their
    // order: then only those rows are looked at.
    const RelayViewModel::ServerListChange &change = m_vm->serverListChange();
    // The changed rows describe one step from the previous revision. Rows at 7 can take the
    // changes of 8, but if 9 is next, the changes made by 8 would be missed, so the full list is
    // taken.
    if (change.changedRows && change.revision == m_revision + 1) {
        replaceChangedRows(m_vm->serverList(), *change.changedRows);
        m_revision = change.revision;
    } else {
        takeList();
    }
}

void ServerListModel::takeList()
{
    replaceRows(m_vm->serverList());
    // Storing the revision with the rows lets the next follow() use the short path, also after a
    // held period.
    m_revision = m_vm->serverListChange().revision;
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const ServerItem &item = rowAt(index.row());
    const ServerDetail &d = item.detail;
    // Each role computes only its own text: a card asks for all of them on every change.
    switch (role) {
    case ServerIdRole:
        return item.id;
    case Qt::DisplayRole:
    case HeaderTitleRole:
        return cardHeaderTitle(item);
    case UsersTextRole:
        return cardUsersText(d);
    case DownTrafficRole:
        return cardTrafficText(d, kCardDownRow);
    case DownSpeedRole:
        return cardSpeedText(d, kCardDownRow);
    case UpTrafficRole:
        return cardTrafficText(d, kCardUpRow);
    case UpSpeedRole:
        return cardSpeedText(d, kCardUpRow);
    case PingTextRole:
        return cardPingText(d);
    case PingColorRole:
        return int(cardPingColor(d));
    case UptimeTextRole:
        return cardUptimeText(d);
    case ShownHeaderTitleRole:
        return cardShownHeaderTitle(item);
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {{ServerIdRole, "serverId"},
            {HeaderTitleRole, "headerTitle"},
            {UsersTextRole, "usersText"},
            {DownTrafficRole, "downTraffic"},
            {DownSpeedRole, "downSpeed"},
            {UpTrafficRole, "upTraffic"},
            {UpSpeedRole, "upSpeed"},
            {PingTextRole, "pingText"},
            {PingColorRole, "pingColor"},
            {UptimeTextRole, "uptimeText"},
            {ShownHeaderTitleRole, "shownHeaderTitle"}};
}
