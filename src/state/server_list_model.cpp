#include "server_list_model.h"

#include "api/text.h"
#include "relay_view_model.h"
#include "ui/card_texts.h"

ServerListModel::ServerListModel(RelayViewModel *vm, QObject *parent)
    : KeyedListModel(parent), m_vm(vm)
{
    replaceRows(vm->serverList());
    connect(vm, &RelayViewModel::serverListChanged, this,
            [this] { replaceRows(m_vm->serverList()); });
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const ServerItem &item = rows().at(index.row());
    if (role == ServerIdRole)
        return item.id;
    const ServerCardTexts texts = cardTexts(item);
    switch (role) {
    case Qt::DisplayRole:
    case HeaderTitleRole:
        return texts.headerTitle;
    case UsersTextRole:
        return texts.usersText;
    case DownTrafficRole:
        return texts.downTraffic;
    case DownSpeedRole:
        return texts.downSpeed;
    case UpTrafficRole:
        return texts.upTraffic;
    case UpSpeedRole:
        return texts.upSpeed;
    case PingTextRole:
        return texts.pingText;
    case PingColorRole:
        return int(texts.pingColor);
    case UptimeTextRole:
        return texts.uptimeText;
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {{ServerIdRole, "serverId"},   {HeaderTitleRole, "headerTitle"},
            {UsersTextRole, "usersText"}, {DownTrafficRole, "downTraffic"},
            {DownSpeedRole, "downSpeed"}, {UpTrafficRole, "upTraffic"},
            {UpSpeedRole, "upSpeed"},     {PingTextRole, "pingText"},
            {PingColorRole, "pingColor"}, {UptimeTextRole, "uptimeText"}};
}
