// The list models behind the tabs follow the model's lists row by row: keyed
// moves, inserts, removals and changes, never a reset, and no two rows merged.

#include "api/readers.h"
#include "api/routes.h"
#include "state/relay_view_model.h"
#include "state/route_list_model.h"
#include "state/server_list_model.h"
#include "support/fake_relay.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Counts what a model announces.
struct ModelSignals
{
    explicit ModelSignals(QAbstractItemModel *model)
        : changed(model, &QAbstractItemModel::dataChanged),
          inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          moved(model, &QAbstractItemModel::rowsMoved),
          reset(model, &QAbstractItemModel::modelReset),
          layout(model, &QAbstractItemModel::layoutChanged)
    {}

    QSignalSpy changed, inserted, removed, moved, reset, layout;
};

QStringList serverIds(const ServerListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.append(model.data(model.index(row), ServerListModel::ServerIdRole).toString());
    return out;
}

ServerStats statsOf(const char *body)
{
    return readServerStats(QByteArrayView(body)).value();
}

} // namespace

class ListModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void identicalRoutesAreBothKept();
    void serverListUpdatesAreKeyed_data();
    void serverListUpdatesAreKeyed();
    void currentMarkFollowsTheModel();
};

void ListModelsTest::identicalRoutesAreBothKept()
{
    const auto vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    RouteListModel model(vm.get());
    const Route berlin = makeRoute(u"DE"_s, u"p"_s, u"Berlin"_s);
    const Route paris = makeRoute(u"FR"_s, u"p"_s, u"Paris"_s);

    vm->applyRoutes({berlin, berlin, paris});
    QCOMPARE(model.rows(), (QList<Route>{berlin, berlin, paris}));

    ModelSignals spy(&model);
    vm->applyRoutes({berlin, paris});
    QCOMPARE(model.rows(), (QList<Route>{berlin, paris}));
    QCOMPARE(spy.reset.size(), 0);
    QCOMPARE(spy.inserted.size(), 0);

    vm->applyRoutes({paris, berlin, berlin});
    QCOMPARE(model.rows(), (QList<Route>{paris, berlin, berlin}));
    QCOMPARE(spy.reset.size(), 0);
}

void ListModelsTest::serverListUpdatesAreKeyed_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QList<int>>("changedRows");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<bool>("moves"); // at least one move

    const QByteArray three = R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "b":{"connected":2,"ping":["10"]},"c":{"connected":1,"ping":["10"]}}})";
    QTest::newRow("one ping changes")
        << three << QByteArray(R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "b":{"connected":2,"ping":["90"]},"c":{"connected":1,"ping":["10"]}}})")
        << QList<int>{1} << 0 << 0 << false;
    QTest::newRow("nothing changes") << three << three << QList<int>{} << 0 << 0 << false;
    QTest::newRow("reorder") << three
                             << QByteArray(R"({"servers":{"a":{"connected":1,"ping":["10"]},
        "b":{"connected":2,"ping":["10"]},"c":{"connected":3,"ping":["10"]}}})")
                             << QList<int>{0, 2} << 0 << 0 << true;
    QTest::newRow("one server joins")
        << three << QByteArray(R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "b":{"connected":2,"ping":["10"]},"n":{"connected":2,"ping":["10"]},"c":{"connected":1,"ping":["10"]}}})")
        << QList<int>{} << 1 << 0 << false;
    QTest::newRow("one server leaves")
        << three << QByteArray(R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "c":{"connected":1,"ping":["10"]}}})")
        << QList<int>{} << 0 << 1 << false;
}

void ListModelsTest::serverListUpdatesAreKeyed()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QList<int>, changedRows);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(bool, moves);

    const auto vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    ServerListModel model(vm.get());
    vm->applyStats(statsOf(before.constData()));
    ModelSignals spy(&model);
    vm->applyStats(statsOf(after.constData()));

    QStringList expectedIds;
    for (const ServerItem &item : vm->serverList())
        expectedIds.append(item.id);
    QCOMPARE(serverIds(model), expectedIds);
    QCOMPARE(model.rows(), vm->serverList());

    QList<int> changed;
    for (const QList<QVariant> &args : std::as_const(spy.changed)) {
        const auto from = args.at(0).toModelIndex(), to = args.at(1).toModelIndex();
        for (int row = from.row(); row <= to.row(); ++row)
            changed.append(row);
    }
    std::sort(changed.begin(), changed.end());
    QCOMPARE(changed, changedRows);
    QCOMPARE(int(spy.inserted.size()), inserted);
    QCOMPARE(int(spy.removed.size()), removed);
    QCOMPARE(!spy.moved.isEmpty(), moves);
    QCOMPARE(spy.reset.size(), 0);
    QCOMPARE(spy.layout.size(), 0);
}

void ListModelsTest::currentMarkFollowsTheModel()
{
    const auto vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    RouteListModel model(vm.get());
    vm->applyRoutes(
        {makeRoute(u"DE"_s, u"p"_s, u"Berlin"_s), makeRoute(u"DE"_s, u"q"_s, u"Bonn"_s)});
    const auto marks = [&] {
        QList<bool> out;
        for (int row = 0; row < model.rowCount(); ++row)
            out.append(model.data(model.index(row), RouteListModel::IsCurrentRole).toBool());
        return out;
    };
    QCOMPARE(marks(), (QList<bool>{false, false}));

    ModelSignals spy(&model);
    model.choose(1);
    QCOMPARE(marks(), (QList<bool>{false, true}));
    QVERIFY(!spy.changed.isEmpty());
    QCOMPARE(spy.reset.size(), 0);
}

QTEST_MAIN(ListModelsTest)
#include "tst_list_models.moc"
