#pragma once

#include "api/records.h"
#include "keyed_list_model.h"

#include <QPointer>

class RelayViewModel;

// The feature rows of the Features tab, following RelayViewModel::features by name.
class FeatureListModel : public KeyedListModel<FeatureListModel, Feature>
{
    Q_OBJECT

public:
    enum Role
    {
        NameRole = Qt::UserRole, // machine name, shown verbatim and sent back
        DescRole,                // description, verbatim
        ValueRole,               // the state the relay last reported
        ShownNameRole,           // the name as drawn: a bounded prefix (see shownText)
        ShownDescRole,           // the description as drawn, bounded the same way
    };
    Q_ENUM(Role)

    explicit FeatureListModel(RelayViewModel *vm, QObject *parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // A row's identity: its name.
    static const QString &identity(const Feature &feature) { return feature.name; }

private:
    QPointer<RelayViewModel> m_vm;
};
