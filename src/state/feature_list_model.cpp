/*
 * Serves the view model's features to views by role. Each featuresChanged hands the whole current
 * list to replaceRows, which matches rows by name and announces the differences, while data
 * answers from the row order in force at that moment.
 */
#include "feature_list_model.h"

#include "api/text.h"
#include "relay_view_model.h"
#include "display/shown_text.h"

FeatureListModel::FeatureListModel(RelayViewModel *vm, QObject *parent)
    : KeyedListModel(parent), m_vm(vm)
{
    replaceRows(vm->features());
    // Having this as context ends the connection with the model, so the lambda cannot outlive it.
    connect(vm, &RelayViewModel::featuresChanged, this, [this] { replaceRows(m_vm->features()); });
}

QVariant FeatureListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    // Views may ask during an update, when rows() still holds the old list; rowAt follows the
    // announced order.
    const Feature &feature = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return feature.name;
    case DescRole:
        return feature.desc;
    case ValueRole:
        return feature.value;
    case ShownNameRole:
        return shownText(feature.name);
    case ShownDescRole:
        return shownText(feature.desc);
    default:
        return {};
    }
}

QHash<int, QByteArray> FeatureListModel::roleNames() const
{
    return {{NameRole, "name"},
            {DescRole, "desc"},
            {ValueRole, "value"},
            {ShownNameRole, "shownName"},
            {ShownDescRole, "shownDesc"}};
}
