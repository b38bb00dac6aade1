#pragma once

#include "api/text.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <algorithm>
#include <vector>

// A list model that follows a list of records by their identity: a new list is
// applied as row removals, moves, inserts and changes, never as a reset, so a
// row keeps its delegate while its record stays in the list. Only rows that
// differ are touched: the rows that keep their relative order stay put, and
// each of the others costs one move. Identities may repeat; the n-th row of an
// identity in the new list takes the place of its n-th row in the old one, so
// no two rows are ever merged.
//
// Derived supplies `static QString identity(const Item &)`; identities compare
// under canonical equivalence.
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
        std::vector<qsizetype> source = matchOldRows(next);
        removeUnmatched(source);
        const std::vector<bool> stays = rowsThatStay(source);

        // `order` holds, for each current row, its index in `next` once placed.
        std::vector<qsizetype> order(size_t(m_rows.size()));
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (source[size_t(i)] >= 0)
                order[size_t(source[size_t(i)])] = i;
        }
        // Each row that does not stay goes right after the row before it in `next`.
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (stays[size_t(i)])
                continue;
            const qsizetype target = i == 0 ? 0 : positionOf(order, i - 1) + 1;
            if (source[size_t(i)] < 0) {
                beginInsertRows({}, int(target), int(target));
                m_rows.insert(target, next.at(i));
                order.insert(order.begin() + target, i);
                endInsertRows();
                continue;
            }
            const qsizetype from = positionOf(order, i);
            if (from == target)
                continue;
            const qsizetype to = from < target ? target - 1 : target;
            beginMoveRows({}, int(from), int(from), {}, int(target));
            m_rows.move(from, to);
            const qsizetype moved = order[size_t(from)];
            order.erase(order.begin() + from);
            order.insert(order.begin() + to, moved);
            endMoveRows();
        }

        for (qsizetype i = 0; i < next.size(); ++i) {
            if (!(m_rows.at(i) == next.at(i))) {
                m_rows[i] = next.at(i);
                const QModelIndex changed = index(int(i));
                emit dataChanged(changed, changed);
            }
        }
    }

private:
    // For each row of `next`, the old row it takes over, or -1 for a new row.
    [[nodiscard]] std::vector<qsizetype> matchOldRows(const QList<Item> &next) const
    {
        QHash<QString, QList<qsizetype>> oldRows;
        for (qsizetype j = 0; j < m_rows.size(); ++j)
            oldRows[nfc(Derived::identity(m_rows.at(j)))].append(j);
        QHash<QString, qsizetype> taken;
        std::vector<qsizetype> source(size_t(next.size()), -1);
        for (qsizetype i = 0; i < next.size(); ++i) {
            const QString key = nfc(Derived::identity(next.at(i)));
            const auto candidates = oldRows.constFind(key);
            qsizetype &used = taken[key];
            if (candidates != oldRows.cend() && used < candidates->size())
                source[size_t(i)] = candidates->at(used++);
        }
        return source;
    }

    // Removes the old rows that nothing in the new list takes over, a run at a
    // time, and renumbers `source` to the rows that are left.
    void removeUnmatched(std::vector<qsizetype> &source)
    {
        std::vector<bool> kept(size_t(m_rows.size()), false);
        for (qsizetype j : source) {
            if (j >= 0)
                kept[size_t(j)] = true;
        }
        for (qsizetype end = m_rows.size() - 1; end >= 0;) {
            if (kept[size_t(end)]) {
                --end;
                continue;
            }
            qsizetype first = end;
            while (first > 0 && !kept[size_t(first - 1)])
                --first;
            beginRemoveRows({}, int(first), int(end));
            m_rows.remove(first, end - first + 1);
            endRemoveRows();
            end = first - 1;
        }
        std::vector<qsizetype> renumbered(kept.size());
        qsizetype row = 0;
        for (size_t j = 0; j < kept.size(); ++j)
            renumbered[j] = kept[j] ? row++ : -1;
        for (qsizetype &j : source) {
            if (j >= 0)
                j = renumbered[size_t(j)];
        }
    }

    // The rows of `next` that can stay where they are: a longest run of old
    // rows whose order the new list keeps. Every other row has to move.
    [[nodiscard]] static std::vector<bool> rowsThatStay(const std::vector<qsizetype> &source)
    {
        std::vector<qsizetype> tails; // index in `source` ending the best run of each length
        std::vector<qsizetype> previous(source.size(), -1);
        for (size_t i = 0; i < source.size(); ++i) {
            if (source[i] < 0)
                continue;
            const auto at = std::lower_bound(
                tails.begin(), tails.end(), source[i],
                [&source](qsizetype t, qsizetype value) { return source[size_t(t)] < value; });
            if (at != tails.begin())
                previous[i] = *(at - 1);
            if (at == tails.end())
                tails.push_back(qsizetype(i));
            else
                *at = qsizetype(i);
        }
        std::vector<bool> stays(source.size(), false);
        for (qsizetype i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)])
            stays[size_t(i)] = true;
        return stays;
    }

    [[nodiscard]] static qsizetype positionOf(const std::vector<qsizetype> &order, qsizetype i)
    {
        return qsizetype(std::find(order.begin(), order.end(), i) - order.begin());
    }

    QList<Item> m_rows;
};
