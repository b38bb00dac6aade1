// The list model between the server list and the Stats view: while held it
// passes nothing on and keeps its rows; on release it reaches the source's rows
// by removals, moves, inserts and changes, so that the rows whose key stays keep
// their identity (and their delegates). While not held it passes changes on.

#include "ui/held_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

enum Role
{
    KeyRole = Qt::UserRole,
    ValueRole,
};

// A row as "key=value"; a bare "key" has the value "v".
using Rows = QStringList;

QStandardItem *itemFor(const QString &row)
{
    const QStringList parts = row.split(u'=');
    auto *item = new QStandardItem;
    item->setData(parts.at(0), KeyRole);
    item->setData(parts.value(1, u"v"_s), ValueRole);
    return item;
}

void fill(QStandardItemModel &model, const Rows &rows)
{
    model.clear();
    model.setItemRoleNames({{KeyRole, "key"}, {ValueRole, "value"}});
    for (const QString &row : rows)
        model.appendRow(itemFor(row));
}

Rows rowsOf(const QAbstractItemModel &model)
{
    Rows out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row, 0);
        out.append(at.data(KeyRole).toString() + u'=' + at.data(ValueRole).toString());
    }
    return out;
}

Rows normalised(const Rows &rows)
{
    Rows out;
    for (const QString &row : rows)
        out.append(row.contains(u'=') ? row : row + u"=v"_s);
    return out;
}

} // namespace

class HeldListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void catchesUpOnReleaseKeepingRows_data();
    void catchesUpOnReleaseKeepingRows();
    void passesOnOnlyTheRolesThatChanged();
};

void HeldListModelTest::catchesUpOnReleaseKeepingRows_data()
{
    QTest::addColumn<Rows>("before");
    QTest::addColumn<Rows>("after");

    const struct
    {
        const char *name;
        Rows before;
        Rows after;
    } cases[] = {
        {"a value changes", {"a", "b", "c"}, {"a", "b=2", "c"}},
        {"a row comes first", {"a", "b"}, {"n", "a", "b"}},
        {"a middle row goes", {"a", "b", "c"}, {"a", "c"}},
        {"the last row moves first", {"a", "b", "c", "d"}, {"d=4", "a", "b", "c"}},
        {"the order reverses", {"a", "b", "c", "d"}, {"d", "c", "b", "a"}},
        {"a repeated key keeps its count", {"a", "x", "b", "x"}, {"x=1", "b", "x=2", "a", "x=3"}},
        {"every row is new", {"a", "b"}, {"c", "d", "e"}},
        {"from none", {}, {"a", "b"}},
        {"to none", {"a", "b"}, {}},
        {"nothing changes", {"a", "b"}, {"a", "b"}},
    };
    for (const auto &c : cases)
        QTest::newRow(c.name) << c.before << c.after;
}

void HeldListModelTest::catchesUpOnReleaseKeepingRows()
{
    QFETCH(Rows, before);
    QFETCH(Rows, after);
    QStandardItemModel source;
    fill(source, before);
    HeldListModel shown(&source, KeyRole);
    QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(rowsOf(shown), normalised(before));

    // Where each old row is, followed through the moves.
    QList<QPersistentModelIndex> old;
    for (int row = 0; row < shown.rowCount(); ++row)
        old.append(QPersistentModelIndex(shown.index(row)));
    QSignalSpy resets(&shown, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&shown, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&shown, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&shown, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&shown, &QAbstractItemModel::rowsMoved);

    // The source goes through a reset and an empty list on its way: nothing of it shows.
    shown.hold();
    fill(source, after);
    QCOMPARE(changes.count() + inserts.count() + removals.count() + moves.count(), 0);
    QCOMPARE(rowsOf(shown), normalised(before));
    shown.release();

    QCOMPARE(rowsOf(shown), normalised(after));
    QCOMPARE(resets.count(), 0);
    // An old row is still there exactly when the new list has its key as often.
    QHash<QString, int> wanted;
    for (const QString &row : normalised(after))
        ++wanted[row.section(u'=', 0, 0)];
    for (qsizetype i = 0; i < old.size(); ++i) {
        const QString key = normalised(before).at(i).section(u'=', 0, 0);
        QCOMPARE(old.at(i).isValid(), wanted[key]-- > 0);
        if (old.at(i).isValid())
            QCOMPARE(old.at(i).data(KeyRole).toString(), key);
    }
    if (before == after)
        QCOMPARE(changes.count() + inserts.count() + removals.count() + moves.count(), 0);
}

void HeldListModelTest::passesOnOnlyTheRolesThatChanged()
{
    QStandardItemModel source;
    fill(source, {"a", "b", "c"});
    HeldListModel shown(&source, KeyRole);
    QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changes(&shown, &QAbstractItemModel::dataChanged);

    source.item(1)->setData(u"2"_s, ValueRole);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changes.at(0).at(2).value<QList<int>>(), QList<int>{ValueRole});
    QCOMPARE(rowsOf(shown), (Rows{"a=v", "b=2", "c=v"}));

    // The same value again is no change.
    source.item(1)->setData(u"2"_s, ValueRole);
    source.item(0)->setData(u"v"_s, Qt::DisplayRole);
    QCOMPARE(changes.count(), 1);

    source.insertRow(0, itemFor(u"n=1"_s));
    source.removeRow(2);
    QCOMPARE(rowsOf(shown), (Rows{"n=1", "a=v", "c=v"}));
}

QTEST_GUILESS_MAIN(HeldListModelTest)
#include "tst_held_list_model.moc"
