#include "feature_list_model.h"

#include "api/text.h"
#include "relay_view_model.h"

FeatureListModel::FeatureListModel(RelayViewModel *vm, QObject *parent)
    : KeyedListModel(parent), m_vm(vm)
{
    replaceRows(vm->features());
    connect(vm, &RelayViewModel::featuresChanged, this, [this] { replaceRows(m_vm->features()); });
}

QVariant FeatureListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Feature &feature = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return feature.name;
    case DescRole:
        return feature.desc;
    case ValueRole:
        return feature.value;
    default:
        return {};
    }
}

QHash<int, QByteArray> FeatureListModel::roleNames() const
{
    return {{NameRole, "name"}, {DescRole, "desc"}, {ValueRole, "value"}};
}
