#pragma once

#include "api/text.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <vector>

// A list model that follows a list of records by their identity: a new list is
// applied as row removals, moves, inserts and changes, never as a reset, so a
// row keeps its place in the eyes of the views (its persistent index follows
// it) while its record stays in the list. Only rows that differ are touched:
// the rows that keep their relative order stay put, and only rows whose record
// differs are reported changed. Identities may repeat; the n-th row of an
// identity in the new list takes the place of its n-th row in the old one, so
// no two rows are ever merged.
//
// An update costs O(n log n) in the model, whatever changed (and at most
// kMaxSignalledRuns passes over an array of row numbers). A view pays for
// every separate piece of a change (Qt Quick's ListView gathers them until its
// next frame at a cost that grows with the square of their number), so a
// change that would take more than kMaxSignalledRuns row signals is announced
// as at most two layout changes around one removal and one insertion, each of
// a single range: the rows still keep their persistent indexes, and the view
// keeps its scroll position, but it rebinds its delegates to the rows now in
// sight instead of moving them.
//
// Derived supplies `static QString identity(const Item &)`; identities compare
// under canonical equivalence. Derived's data() reads rows with rowAt().
template<typename Derived, typename Item> class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // The most row signals (removals, moves and inserts, each of a contiguous
    // range) an update announces one by one; beyond it, a change is announced
    // through layout changes.
    static constexpr qsizetype kMaxSignalledRuns = 128;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        if (parent.isValid())
            return 0;
        return int(m_update ? m_update->order.size() : m_rows.size());
    }

    // The rows, once an update has been applied.
    [[nodiscard]] const QList<Item> &rows() const { return m_rows; }

    // Brings the rows to `next`. Call on the main thread.
    void replaceRows(const QList<Item> &next)
    {
        Q_ASSERT(!m_update);             // not from a slot of this model's own signals
        const QList<Item> target = next; // shared, so that a slot cannot change it under us
        const Plan plan = makePlan(target);
        // The rows of the new list that hold a changed record, found before the rows move.
        QList<qint32> changed;
        for (qsizetype i = 0; i < target.size(); ++i) {
            // The old rows come in any order: fetch each record a few rows
            // ahead, and its identity's text when the record has arrived.
            if (size_t(i) + 2 * kFetchAhead < plan.source.size()) {
                if (const qint32 ahead = plan.source[size_t(i) + 2 * kFetchAhead]; ahead >= 0)
                    __builtin_prefetch(&m_rows.at(ahead));
            }
            if (size_t(i) + kFetchAhead < plan.source.size()) {
                if (const qint32 ahead = plan.source[size_t(i) + kFetchAhead]; ahead >= 0)
                    __builtin_prefetch(Derived::identity(m_rows.at(ahead)).constData());
            }
            const qint32 j = plan.source[size_t(i)];
            if (j >= 0 && !(m_rows.at(j) == target.at(i)))
                changed.append(qint32(i));
        }
        if (plan.runs == 0 && changed.isEmpty()) {
            m_rows = target;
            return;
        }

        Update update{m_rows, target, std::vector<qint32>(size_t(m_rows.size()))};
        for (size_t j = 0; j < update.order.size(); ++j)
            update.order[j] = qint32(j);
        m_update = &update;
        if (plan.runs <= kMaxSignalledRuns)
            announceRuns(plan);
        else
            announceLayout(plan);
        m_update = nullptr;
        m_rows = target;
        announceChanged(changed);
    }

    // Brings the rows to `next`, which holds the same identities in the same
    // order as the rows and differs from them only in the rows `changed`
    // (ascending), without looking at the others. Call on the main thread.
    void replaceChangedRows(const QList<Item> &next, const QList<qint32> &changed)
    {
        Q_ASSERT(!m_update);
        Q_ASSERT(next.size() == m_rows.size());
        m_rows = next;
        announceChanged(changed);
    }

protected:
    // The record of `row` as the views see it, also while an update is being
    // announced (then it may be an old record or one not yet in rows()).
    [[nodiscard]] const Item &rowAt(int row) const
    {
        if (!m_update)
            return m_rows.at(row);
        const qint32 ref = m_update->order[size_t(row)];
        return ref >= 0 ? m_update->old.at(ref) : m_update->next.at(~ref);
    }

private:
    // The rows while an update is announced: each entry is an old row's index,
    // or the bitwise complement of a new row's index.
    struct Update
    {
        const QList<Item> &old;
        const QList<Item> &next;
        std::vector<qint32> order;
    };

    // How many rows ahead a pass over rows in scattered memory asks for the
    // memory of a row: about as many as the processor can wait on at once.
    static constexpr size_t kFetchAhead = 8;

    // One dataChanged for each run of consecutive rows in `changed` (ascending).
    void announceChanged(const QList<qint32> &changed)
    {
        for (qsizetype first = 0; first < changed.size();) {
            qsizetype last = first;
            while (last + 1 < changed.size() && changed.at(last + 1) == changed.at(last) + 1)
                ++last;
            emit dataChanged(index(changed.at(first)), index(changed.at(last)));
            first = last + 1;
        }
    }

    // What an update has to do, worked out before anything is announced.
    struct Plan
    {
        std::vector<qint32> source;   // per new row: the old row it takes over, or -1
        std::vector<qint32> keptNew;  // the old rows that stay, in their new order
        std::vector<qint32> keptRank; // per old row: its rank among the rows that stay, or -1
        std::vector<bool> stays;      // per entry of keptNew: it keeps its place
        qsizetype removedRuns = 0;
        qsizetype moveRuns = 0;
        qsizetype insertRuns = 0;
        qsizetype runs = 0;
    };

    [[nodiscard]] Plan makePlan(const QList<Item> &next) const
    {
        Plan plan;
        plan.source = matchOldRows(next);
        plan.keptRank.assign(size_t(m_rows.size()), -1);
        for (qint32 j : plan.source) {
            if (j >= 0)
                plan.keptRank[size_t(j)] = 0;
        }
        qint32 rank = 0;
        for (qsizetype j = 0; j < m_rows.size(); ++j) {
            if (plan.keptRank[size_t(j)] < 0) {
                if (j == 0 || plan.keptRank[size_t(j - 1)] >= 0)
                    ++plan.removedRuns;
            } else {
                plan.keptRank[size_t(j)] = rank++;
            }
        }

        std::vector<qint32> ranks; // the kept rows' old ranks, in new order
        ranks.reserve(size_t(rank));
        for (qsizetype i = 0; i < next.size(); ++i) {
            const qint32 j = plan.source[size_t(i)];
            if (j >= 0) {
                plan.keptNew.push_back(j);
                ranks.push_back(plan.keptRank[size_t(j)]);
            } else if (i == 0 || plan.source[size_t(i - 1)] >= 0) {
                ++plan.insertRuns;
            }
        }
        plan.stays = longestRunInOrder(ranks);
        for (size_t p = 0; p < ranks.size();) {
            if (plan.stays[p]) {
                ++p;
                continue;
            }
            ++plan.moveRuns;
            p = endOfMoveGroup(plan, p);
        }
        plan.runs = plan.removedRuns + plan.moveRuns + plan.insertRuns;
        return plan;
    }

    // One past the last row of the group of rows that move together with
    // keptNew[first]: the rows after it in the new order that are also next to
    // it in the old order, and do not stay.
    [[nodiscard]] static size_t endOfMoveGroup(const Plan &plan, size_t first)
    {
        size_t end = first + 1;
        while (end < plan.keptNew.size() && !plan.stays[end] &&
               plan.keptRank[size_t(plan.keptNew[end])] ==
                   plan.keptRank[size_t(plan.keptNew[end - 1])] + 1)
            ++end;
        return end;
    }

    // Announces the update one range at a time: removals from the end, then
    // the moves of the rows that do not stay, then the inserts from the start.
    // Each costs one pass over `order`, and there are at most kMaxSignalledRuns.
    void announceRuns(const Plan &plan)
    {
        std::vector<qint32> &order = m_update->order;
        for (qsizetype last = m_rows.size() - 1; last >= 0;) {
            if (plan.keptRank[size_t(last)] >= 0) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && plan.keptRank[size_t(first - 1)] < 0)
                --first;
            beginRemoveRows({}, int(first), int(last));
            order.erase(order.begin() + first, order.begin() + last + 1);
            endRemoveRows();
            last = first - 1;
        }

        // Each group that does not stay goes right after the row before it in the new order.
        const auto positionOf = [&order](qint32 j) {
            return qsizetype(std::find(order.begin(), order.end(), j) - order.begin());
        };
        for (size_t p = 0; p < plan.keptNew.size();) {
            if (plan.stays[p]) {
                ++p;
                continue;
            }
            const size_t end = endOfMoveGroup(plan, p);
            const qsizetype count = qsizetype(end - p);
            const qsizetype from = positionOf(plan.keptNew[p]);
            const qsizetype to = p == 0 ? 0 : positionOf(plan.keptNew[p - 1]) + 1;
            p = end;
            if (from == to)
                continue;
            const bool valid = beginMoveRows({}, int(from), int(from + count - 1), {}, int(to));
            Q_ASSERT(valid);
            const auto at = [&order](qsizetype i) { return order.begin() + i; };
            if (to < from)
                std::rotate(at(to), at(from), at(from + count));
            else
                std::rotate(at(from), at(from + count), at(to));
            endMoveRows();
        }

        const QList<Item> &next = m_update->next;
        for (qsizetype first = 0; first < next.size();) {
            if (plan.source[size_t(first)] >= 0) {
                ++first;
                continue;
            }
            qsizetype last = first;
            while (last + 1 < next.size() && plan.source[size_t(last + 1)] < 0)
                ++last;
            beginInsertRows({}, int(first), int(last));
            std::vector<qint32> added;
            added.reserve(size_t(last - first + 1));
            for (qsizetype i = first; i <= last; ++i)
                added.push_back(~qint32(i));
            order.insert(order.begin() + first, added.begin(), added.end());
            endInsertRows();
            first = last + 1;
        }
    }

    // Announces the update in a fixed number of signals: a layout change that
    // puts the rows that stay in their new order and those that leave after
    // them, the removal of those, the insertion of the new rows after the rest,
    // and a layout change to the new order.
    void announceLayout(const Plan &plan)
    {
        std::vector<qint32> &order = m_update->order;
        const qsizetype oldCount = qsizetype(order.size());
        const qsizetype keptCount = qsizetype(plan.keptNew.size());

        // Rows that stay, in their new order, then those that leave.
        std::vector<qint32> sorted = plan.keptNew;
        sorted.reserve(size_t(oldCount));
        for (qsizetype j = 0; j < oldCount; ++j) {
            if (plan.keptRank[size_t(j)] < 0)
                sorted.push_back(qint32(j));
        }
        if (sorted != order)
            relayout(std::move(sorted));
        if (keptCount < oldCount) {
            beginRemoveRows({}, int(keptCount), int(oldCount - 1));
            order.resize(size_t(keptCount));
            endRemoveRows();
        }

        const QList<Item> &next = m_update->next;
        if (next.size() == keptCount)
            return;
        beginInsertRows({}, int(keptCount), int(next.size() - 1));
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (plan.source[size_t(i)] < 0)
                order.push_back(~qint32(i));
        }
        endInsertRows();

        std::vector<qint32> inNewOrder(size_t(next.size()));
        for (qsizetype i = 0; i < next.size(); ++i) {
            const qint32 j = plan.source[size_t(i)];
            inNewOrder[size_t(i)] = j >= 0 ? j : ~qint32(i);
        }
        if (inNewOrder != order)
            relayout(std::move(inNewOrder));
    }

    // Puts the rows in `reordered`, a permutation of the present ones, as one
    // layout change; every persistent index follows its row.
    void relayout(std::vector<qint32> reordered)
    {
        std::vector<qint32> &order = m_update->order;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Where each entry of the present order goes. New rows' entries are
        // complements of indexes below next.size(), old rows' plain indexes
        // below old.size(): one table for each.
        std::vector<qint32> oldRowAt(size_t(m_update->old.size()), -1);
        std::vector<qint32> newRowAt(size_t(m_update->next.size()), -1);
        for (size_t row = 0; row < reordered.size(); ++row) {
            const qint32 ref = reordered[row];
            (ref >= 0 ? oldRowAt[size_t(ref)] : newRowAt[size_t(~ref)]) = qint32(row);
        }
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from) {
            const qint32 ref = order[size_t(index.row())];
            const qint32 row = ref >= 0 ? oldRowAt[size_t(ref)] : newRowAt[size_t(~ref)];
            to.append(createIndex(row, index.column()));
        }
        order = std::move(reordered);
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // For each row of `next`, the old row it takes over, or -1 for a new row.
    [[nodiscard]] std::vector<qint32> matchOldRows(const QList<Item> &next) const
    {
        // An open-addressing table of the old identities: one slot per
        // identity, holding its first old row not yet taken; `following`
        // chains the old rows of one identity in order. Large lists spend most
        // of an update here, waiting on memory, so each slot is read in one go
        // and fetched a few rows ahead.
        struct Slot
        {
            QStringView key;       // the identity's NFC form
            qint32 firstFree = -1; // its first old row not yet taken, or -1
            quint32 tag = 0;       // bits of its hash; 0 for a free slot
        };
        // Bits of a hash that its slot's position does not give away; never 0.
        const auto tagOf = [](size_t hash) { return quint32(quint64(hash) >> 32) | 1u; };
        std::vector<QString> normalised; // NFC forms of identities that are not NFC already
        // The process's random seed, so that a relay cannot choose identities that collide.
        const size_t seed = QHashSeed::globalSeed();
        const auto keysOf = [&normalised, seed](const QList<Item> &items) {
            std::vector<std::pair<QStringView, size_t>> keys(size_t(items.size()));
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (i + qsizetype(kFetchAhead) < items.size())
                    __builtin_prefetch(Derived::identity(items.at(i + kFetchAhead)).constData());
                const QString &identity = Derived::identity(items.at(i));
                QString form = nfc(identity);
                QStringView key = identity;
                if (form.constData() != identity.constData()) {
                    normalised.push_back(std::move(form));
                    key = normalised.back();
                }
                keys[size_t(i)] = {key, qHash(key, seed)};
            }
            return keys;
        };
        const auto oldKeys = keysOf(m_rows);
        const auto newKeys = keysOf(next);

        const size_t mask = std::bit_ceil(2 * oldKeys.size() + 1) - 1;
        std::vector<Slot> table(mask + 1);
        // The slot of `key`: its own, or the free one where it would go.
        const auto slotOf = [&table, mask,
                             &tagOf](const std::pair<QStringView, size_t> &key) -> Slot & {
            const quint32 tag = tagOf(key.second);
            for (size_t at = key.second & mask;; at = (at + 1) & mask) {
                Slot &slot = table[at];
                if (slot.tag == 0 || (slot.tag == tag && slot.key == key.first))
                    return slot;
            }
        };

        std::vector<qint32> following(oldKeys.size(), -1);
        for (size_t j = oldKeys.size(); j-- > 0;) {
            if (j >= kFetchAhead)
                __builtin_prefetch(&table[oldKeys[j - kFetchAhead].second & mask]);
            Slot &slot = slotOf(oldKeys[j]);
            if (slot.tag == 0)
                slot = {oldKeys[j].first, -1, tagOf(oldKeys[j].second)};
            following[j] = slot.firstFree;
            slot.firstFree = qint32(j);
        }
        std::vector<qint32> source(newKeys.size(), -1);
        for (size_t i = 0; i < newKeys.size(); ++i) {
            if (i + kFetchAhead < newKeys.size())
                __builtin_prefetch(&table[newKeys[i + kFetchAhead].second & mask]);
            Slot &slot = slotOf(newKeys[i]);
            if (const qint32 row = slot.firstFree; row >= 0) {
                source[i] = row;
                slot.firstFree = following[size_t(row)];
            }
        }
        return source;
    }

    // The entries of `ranks` that can stay where they are: a longest run of
    // them in increasing order. Every other one has to move.
    [[nodiscard]] static std::vector<bool> longestRunInOrder(const std::vector<qint32> &ranks)
    {
        std::vector<qint32> tails;     // index in `ranks` ending the best run of each length
        std::vector<qint32> tailRanks; // the rank at each of those, searched in one array
        std::vector<qint32> previous(ranks.size(), -1);
        for (size_t i = 0; i < ranks.size(); ++i) {
            const size_t length = size_t(
                std::lower_bound(tailRanks.begin(), tailRanks.end(), ranks[i]) - tailRanks.begin());
            if (length > 0)
                previous[i] = tails[length - 1];
            if (length == tails.size()) {
                tails.push_back(qint32(i));
                tailRanks.push_back(ranks[i]);
            } else {
                tails[length] = qint32(i);
                tailRanks[length] = ranks[i];
            }
        }
        std::vector<bool> stays(ranks.size(), false);
        for (qint32 i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)])
            stays[size_t(i)] = true;
        return stays;
    }

    QList<Item> m_rows;
    Update *m_update = nullptr;
};
