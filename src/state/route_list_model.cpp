/*
 * Presents the view model's routes as list rows and passes a chosen row back to it. The
 * constructor fills the rows once and then follows three signals: a new route list replaces the
 * rows, while a new code or provider only re-announces the current mark. That is enough because
 * data() works the mark out on demand from the view model and no row stores it.
 */
#include "route_list_model.h"

#include "api/text.h"
#include "relay_view_model.h"
#include "display/shown_text.h"

RouteListModel::RouteListModel(RelayViewModel *vm, QObject *parent)
    : KeyedListModel(parent), m_vm(vm)
{
    replaceRows(vm->routes());
    connect(vm, &RelayViewModel::routesChanged, this, [this] { replaceRows(m_vm->routes()); });
    connect(vm, &RelayViewModel::currentCodeChanged, this, &RouteListModel::refreshCurrentMarks);
    connect(vm, &RelayViewModel::currentProviderChanged, this,
            &RouteListModel::refreshCurrentMarks);
}

QVariant RouteListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Route &route = rowAt(index.row());
    switch (role) {
    case IdRole:
        return route.id;
    case CodeRole:
        return route.code;
    case ProviderRole:
        return route.provider;
    case Qt::DisplayRole:
    case NameRole:
        return route.name;
    case FlagRole:
        return route.flag;
    // With the view model destroyed, m_vm is null and no row counts as current.
    case IsCurrentRole:
        // The code decides first; the provider only among equal codes.
        return m_vm && textEquals(m_vm->currentCode(), route.code) &&
               textEquals(m_vm->currentProvider(), route.provider);
    case ShownNameRole:
        return shownText(route.name);
    case ShownProviderRole:
        return shownText(route.provider);
    case ShownFlagRole:
        return shownFlag(route.flag);
    default:
        return {};
    }
}

QHash<int, QByteArray> RouteListModel::roleNames() const
{
    return {{IdRole, "routeId"},          {CodeRole, "code"},
            {ProviderRole, "provider"},   {NameRole, "name"},
            {FlagRole, "flag"},           {IsCurrentRole, "isCurrent"},
            {ShownNameRole, "shownName"}, {ShownProviderRole, "shownProvider"},
            {ShownFlagRole, "shownFlag"}};
}

void RouteListModel::choose(int row)
{
    // With three rows, 0 to 2 pass; -1 and 3 are ignored.
    if (m_vm && row >= 0 && row < rowCount())
        m_vm->selectRoute(rowAt(row));
}

void RouteListModel::refreshCurrentMarks()
{
    // An empty list has no last row to name. Otherwise the whole range is announced, since one
    // change can unmark one row and mark another.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {IsCurrentRole});
}
