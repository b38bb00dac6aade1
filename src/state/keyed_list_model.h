#pragma once

#include <QAbstractListModel>
#include <QList>

// A list model that follows a list of records by their identity: a new list is
// applied as row moves, inserts, removals and changes, never as a reset, so a
// row keeps its delegate while its record stays in the list. Identities may
// repeat; each row of the new list is matched to at most one old row, so no
// two rows are ever merged.
//
// Derived supplies `static bool sameIdentity(const Item &, const Item &)`.
template<typename Derived, typename Item> class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    [[nodiscard]] const QList<Item> &rows() const { return m_rows; }

    // Brings the rows to `next`. Call on the main thread.
    void replaceRows(const QList<Item> &next)
    {
        for (qsizetype i = 0; i < next.size(); ++i) {
            const Item &wanted = next.at(i);
            if (i >= m_rows.size() || !Derived::sameIdentity(m_rows.at(i), wanted)) {
                const qsizetype from = findFrom(i + 1, wanted);
                if (from >= 0) {
                    beginMoveRows({}, int(from), int(from), {}, int(i));
                    m_rows.move(from, i);
                    endMoveRows();
                } else {
                    beginInsertRows({}, int(i), int(i));
                    m_rows.insert(i, wanted);
                    endInsertRows();
                    continue;
                }
            }
            if (!(m_rows.at(i) == wanted)) {
                m_rows[i] = wanted;
                const QModelIndex changed = index(int(i));
                emit dataChanged(changed, changed);
            }
        }
        if (m_rows.size() > next.size()) {
            beginRemoveRows({}, int(next.size()), int(m_rows.size() - 1));
            m_rows.resize(next.size());
            endRemoveRows();
        }
    }

private:
    [[nodiscard]] qsizetype findFrom(qsizetype start, const Item &wanted) const
    {
        for (qsizetype j = start; j < m_rows.size(); ++j) {
            if (Derived::sameIdentity(m_rows.at(j), wanted))
                return j;
        }
        return -1;
    }

    QList<Item> m_rows;
};
