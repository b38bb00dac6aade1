#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QVariant>

// A list model as the views show it: the rows of a source list model, with their
// role values copied. While held, no change of the source reaches a view: the
// rows stay as they were, and release() brings them up to date at once, as
// removals, moves, inserts and changes (never a reset), so every delegate whose
// row is still there keeps it. While not held, each change of the source is
// passed on as it comes, with only the roles whose values differ. Rows are told
// apart by the value of one role, the key. Main thread only.
class HeldListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Follows `source`, a flat list model that outlives this one; `keyRole` is
    // the role that names a row.
    HeldListModel(QAbstractItemModel *source, int keyRole, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool isHeld() const { return m_held; }
    // From now on the source's changes wait for release().
    void hold();
    // Applies whatever changed while held, then passes changes on again.
    void release();

private:
    struct Row
    {
        QString key;
        QList<QVariant> values; // in the order of m_roles
    };

    [[nodiscard]] Row sourceRow(int row) const;
    // Whether a change of the source waits for release(); notes that one came.
    bool waits();
    // Replaces row `row` with `next`, announcing the roles that differ.
    void updateRow(int row, Row next);
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onRowsMoved(int first, int last, int destination);
    void onDataChanged(int first, int last);
    // Brings the rows to the source's, after changes that were not passed on.
    void catchUp();

    QPointer<QAbstractItemModel> m_source;
    QList<int> m_roles;
    qsizetype m_keyColumn = 0;
    QList<Row> m_rows;
    bool m_held = false;
    // The source changed while held.
    bool m_behind = false;
};
