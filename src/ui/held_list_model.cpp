/*
 * Keeps a copy of the source's rows and serves the views from that copy alone. While not held,
 * each source signal is replayed on the copy and announced again. While held, signals only set
 * m_behind, and release() then has catchUp() work out the difference. Resets and layout changes
 * take that same path even when nothing is held, since they do not say which rows changed.
 */
#include "held_list_model.h"

#include <QHash>

#include <algorithm>

HeldListModel::HeldListModel(QAbstractItemModel *source, int keyRole, QObject *parent)
    : QAbstractListModel(parent), m_source(source)
{
    // The roles are read once, here. Sorting gives the columns a fixed order, which a hash does
    // not, and each row's values follow it.
    m_roles = source->roleNames().keys();
    std::sort(m_roles.begin(), m_roles.end());
    // indexOf() gives -1 for a role the source does not name; the first column then serves as the
    // key.
    m_keyColumn = std::max<qsizetype>(0, m_roles.indexOf(keyRole));
    for (int row = 0; row < source->rowCount(); ++row)
        m_rows.append(sourceRow(row));

    // A change that waits is only noted: release() compares the whole list then.
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                // The order of the two tests matters: waits() also marks the copy as behind, which
                // a change below a nested parent must not do.
                if (!parent.isValid() && !waits())
                    onRowsInserted(first, last);
            });
    connect(source, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (!parent.isValid() && !waits())
                    onRowsRemoved(first, last);
            });
    connect(source, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &parent, int first, int last, const QModelIndex &,
                   int destination) {
                if (!parent.isValid() && !waits())
                    onRowsMoved(first, last, destination);
            });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (!waits())
                    onDataChanged(topLeft.row(), bottomRight.row());
            });
    // m_behind is set first because release() does nothing without it.
    const auto wholeList = [this] {
        m_behind = true;
        if (!m_held)
            release();
    };
    connect(source, &QAbstractItemModel::modelReset, this, wholeList);
    connect(source, &QAbstractItemModel::layoutChanged, this, wholeList);
}

int HeldListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HeldListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    // An unknown role gives an empty value.
    const qsizetype column = m_roles.indexOf(role);
    return column < 0 ? QVariant() : m_rows.at(index.row()).values.at(column);
}

QHash<int, QByteArray> HeldListModel::roleNames() const
{
    return m_source ? m_source->roleNames() : QHash<int, QByteArray>();
}

bool HeldListModel::waits()
{
    if (m_held)
        m_behind = true;
    return m_held;
}

void HeldListModel::hold()
{
    m_held = true;
}

void HeldListModel::release()
{
    m_held = false;
    if (!m_behind)
        return;
    // Cleared before the comparison, so a second release() with no change in between does no work.
    m_behind = false;
    catchUp();
}

HeldListModel::Row HeldListModel::sourceRow(int row) const
{
    Row out;
    const QModelIndex at = m_source->index(row, 0);
    out.values.reserve(m_roles.size());
    for (int role : m_roles)
        out.values.append(m_source->data(at, role));
    // value() gives an empty variant when there are no roles, and so an empty key.
    out.key = out.values.value(m_keyColumn).toString();
    return out;
}

void HeldListModel::updateRow(int row, Row next)
{
    Row &current = m_rows[row];
    QList<int> changed;
    for (qsizetype i = 0; i < m_roles.size(); ++i) {
        if (current.values.at(i) != next.values.at(i))
            changed.append(m_roles.at(i));
    }
    // Equal values emit nothing, which lets catchUp() pass every row through here.
    if (changed.isEmpty())
        return;
    current = std::move(next);
    const QModelIndex at = index(row);
    emit dataChanged(at, at, changed);
}

void HeldListModel::onRowsInserted(int first, int last)
{
    beginInsertRows({}, first, last);
    // Going upward, each row lands right after the one before it, so the copy keeps the source's
    // order.
    for (int row = first; row <= last; ++row)
        m_rows.insert(row, sourceRow(row));
    endInsertRows();
}

void HeldListModel::onRowsRemoved(int first, int last)
{
    beginRemoveRows({}, first, last);
    m_rows.remove(first, last - first + 1);
    endRemoveRows();
}

void HeldListModel::onRowsMoved(int first, int last, int destination)
{
    // Qt refuses a move whose destination lies within the block or right behind it, as nothing
    // would change; endMoveRows() must not follow then.
    if (!beginMoveRows({}, first, last, {}, destination))
        return;
    const qsizetype count = last - first + 1;
    const QList<Row> block = m_rows.mid(first, count);
    m_rows.remove(first, count);
    // The destination counts rows as they were before the move. Moving rows 1 to 2 of A B C D E to
    // 5 leaves A D E, so the block goes in at 5 - 2 = 3, giving A D E B C. A move upward needs no
    // shift.
    const qsizetype to = destination > last ? destination - count : destination;
    for (qsizetype i = 0; i < count; ++i)
        m_rows.insert(to + i, block.at(i));
    endMoveRows();
}

void HeldListModel::onDataChanged(int first, int last)
{
    // The bounds keep a range that does not fit the copy from reaching outside it; an invalid last
    // index, row -1, updates nothing.
    for (int row = std::max(0, first); row <= last && row < m_rows.size(); ++row)
        updateRow(row, sourceRow(row));
}

void HeldListModel::catchUp()
{
    if (!m_source)
        return;
    QList<Row> next;
    const int count = m_source->rowCount();
    next.reserve(count);
    for (int row = 0; row < count; ++row)
        next.append(sourceRow(row));

    // Removals: a key keeps as many of its rows, the first ones, as the new list has.
    QHash<QString, qsizetype> wanted;
    for (const Row &row : std::as_const(next))
        ++wanted[row.key];
    QList<bool> keep(m_rows.size());
    // Each row uses up one of its key's places. With A A B held and A C wanted, the first A stays,
    // the second finds 0 left, and B was never counted, so both go.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        keep[i] = wanted[m_rows.at(i).key]-- > 0;
    // Works from the end so that a removal does not shift the positions in keep still to be read.
    // Neighbouring rows go as one block: for keep, drop, drop, keep, rows 1 to 2 are removed in
    // one step.
    for (qsizetype end = m_rows.size(); end > 0;) {
        if (keep.at(end - 1)) {
            --end;
            continue;
        }
        qsizetype begin = end - 1;
        while (begin > 0 && !keep.at(begin - 1))
            --begin;
        beginRemoveRows({}, int(begin), int(end - 1));
        m_rows.remove(begin, end - begin);
        endRemoveRows();
        end = begin;
    }

    // Order: row by row, the first later row of the wanted key moves up, or a new row goes in.
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QString &key = next.at(i).key;
        // Rows before i already have their final keys. With A B C held and C A D wanted, B is gone
        // by now, C moves from 1 to 0, A matches, and D goes in at 2. Since every row left is
        // wanted, both lists end up the same length.
        if (i < m_rows.size() && m_rows.at(i).key == key)
            continue;
        qsizetype from = i + 1;
        while (from < m_rows.size() && m_rows.at(from).key != key)
            ++from;
        if (from < m_rows.size()) {
            // The target always lies above the row, so Qt accepts the move and the index needs no
            // shift.
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        } else {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, next.at(i));
            endInsertRows();
        }
    }

    // Rows that stayed or moved still carry old values; those just inserted already have the new
    // ones.
    for (qsizetype i = 0; i < next.size(); ++i)
        updateRow(int(i), std::move(next[i]));
}
