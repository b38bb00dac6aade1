#pragma once

#include "api/records.h"
#include "keyed_list_model.h"

#include <QPointer>

class RelayViewModel;

// The routes of the Routes tab, following RelayViewModel::routes by `id`, with
// each row's "current" mark derived from the model's current code and provider.
class RouteListModel : public KeyedListModel<RouteListModel, Route>
{
    Q_OBJECT

public:
    enum Role
    {
        IdRole = Qt::UserRole, // identity of the row
        CodeRole,              // upper-case country code
        ProviderRole,          // provider, may be empty
        NameRole,              // display name, verbatim from the relay
        FlagRole,              // flag text of the code
        IsCurrentRole,         // code and provider equal the model's current ones
        ShownNameRole,         // the name as drawn: a bounded prefix (see shownText)
        ShownProviderRole,     // the provider as drawn, bounded the same way
        ShownFlagRole,         // the flag as drawn: its first few scalars
    };
    Q_ENUM(Role)

    explicit RouteListModel(RelayViewModel *vm, QObject *parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Chooses the route of `row` (a click on that row).
    Q_INVOKABLE void choose(int row);

    // A row's identity: its id.
    static const QString &identity(const Route &route) { return route.id; }

private:
    void refreshCurrentMarks();

    QPointer<RelayViewModel> m_vm;
};
