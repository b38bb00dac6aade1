// The list models behind the tabs follow the model's lists row by row: keyed
// moves, inserts, removals and changes, never a reset, and no two rows merged;
// also at hundreds of thousands of rows with a ListView attached, at a cost
// that grows in proportion to the rows.

#include "api/readers.h"
#include "api/routes.h"
#include "state/relay_view_model.h"
#include "state/route_list_model.h"
#include "state/server_list_model.h"
#include "state/stats_update.h"
#include "support/fake_relay.h"
#include "support/list_churn.h"
#include "support/sanitizers.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Churn)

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

// What a view knows of the cards: it reads a row when told that it is new or
// changed, and follows the moves and removals it is told of, nothing else.
class ToldRows
{
public:
    explicit ToldRows(const ServerListModel &model) : m_model(model)
    {
        using Model = QAbstractItemModel;
        QObject::connect(&model, &Model::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 m_rows.insert(row, read(row));
                         });
        QObject::connect(&model, &Model::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             m_rows.remove(first, last - first + 1);
                         });
        QObject::connect(&model, &Model::rowsMoved, &m_context,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &,
                                int to) {
                             const QStringList moved = m_rows.mid(first, last - first + 1);
                             m_rows.remove(first, moved.size());
                             const int at = to > first ? to - int(moved.size()) : to;
                             for (int i = 0; i < moved.size(); ++i)
                                 m_rows.insert(at + i, moved.at(i));
                         });
        QObject::connect(&model, &Model::dataChanged, &m_context,
                         [this](const QModelIndex &from, const QModelIndex &to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 m_rows[row] = read(row);
                         });
        const auto all = [this] {
            m_rows.clear();
            for (int row = 0; row < m_model.rowCount(); ++row)
                m_rows.append(read(row));
        };
        QObject::connect(&model, &Model::modelReset, &m_context, all);
        QObject::connect(&model, &Model::layoutChanged, &m_context, all);
        all();
    }

    // Each row as "id ping".
    [[nodiscard]] const QStringList &rows() const { return m_rows; }

    // The same of the rows the model holds now.
    [[nodiscard]] QStringList actual() const
    {
        QStringList out;
        for (int row = 0; row < m_model.rowCount(); ++row)
            out.append(read(row));
        return out;
    }

private:
    [[nodiscard]] QString read(int row) const
    {
        const QModelIndex index = m_model.index(row);
        return m_model.data(index, ServerListModel::ServerIdRole).toString() + u' ' +
               m_model.data(index, ServerListModel::PingTextRole).toString();
    }

    const ServerListModel &m_model;
    QObject m_context;
    QStringList m_rows;
};

ServerStats statsOf(const char *body)
{
    return readServerStats(QByteArrayView(body)).value();
}

// Checks an update from the rows the model has to `next` through persistent
// indexes taken before it: every row that stays is still there, at its new
// place, every row that left is gone. Identities are unique. Null when all holds.
const char *followProblem(ServerListModel &model, const QList<ServerItem> &next)
{
    QHash<QString, int> newRow;
    for (int row = 0; row < next.size(); ++row)
        newRow.insert(next.at(row).id, row);
    QList<QPair<QString, QPersistentModelIndex>> before;
    for (int row = 0; row < model.rowCount(); ++row)
        before.append({model.rows().at(row).id, QPersistentModelIndex(model.index(row))});

    model.replaceRows(next);
    if (model.rows() != next)
        return "the rows are not the list";
    for (const auto &[id, index] : std::as_const(before)) {
        const auto found = newRow.constFind(id);
        if (found == newRow.cend()) {
            if (index.isValid())
                return "a row that left is still there";
        } else if (!index.isValid()) {
            return "a row that stayed was removed";
        } else if (index.row() != *found) {
            return "a row that stayed is not at its new place";
        }
    }
    return nullptr;
}

// A /stats body of `servers` servers in which every other id and the order of
// all servers differ between the two variants.
QByteArray churningStatsBody(int servers, int variant)
{
    // Primes, none of which divides the server counts: every server gets its own user count.
    constexpr int kOrder[2] = {7919, 7927};
    QByteArray body = R"({"uptime":60,"servers":{)";
    for (int k = 0; k < servers; ++k) {
        if (k > 0)
            body += ',';
        const qint64 connected = qint64(k) * kOrder[variant] % servers;
        body += k % 2 ? "\"v" + QByteArray::number(variant) + '-' + QByteArray::number(k) + '"'
                      : "\"s" + QByteArray::number(k) + '"';
        body += R"(:{"connected":)" + QByteArray::number(connected) + R"(,"ping":[")" +
                QByteArray::number(k % 90) + R"("]})";
    }
    return body + "}}";
}

// CPU time of one update of `churn` at `size` rows with a ListView attached,
// the view's own work included: the least of a few, to leave out a busy machine.
double updateSeconds(int size, Churn churn)
{
    constexpr int kTurns = 4;
    const auto [first, second] = churnLists(size, churn);
    const auto vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    ServerListModel model(vm.get());
    AttachedListView view(&model);
    model.replaceRows(first);
    view.catchUp();
    double least = std::numeric_limits<double>::infinity();
    for (int turn = 0; turn < kTurns; ++turn) {
        const QList<ServerItem> &next = turn % 2 ? first : second;
        const double start = threadCpuSeconds();
        model.replaceRows(next);
        view.catchUp();
        least = std::min(least, threadCpuSeconds() - start);
        if (model.rows() != next || view.count() != size || view.shownId(0) != next.at(0).id)
            return std::numeric_limits<double>::quiet_NaN();
    }
    return least;
}

} // namespace

class ListModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void identicalRoutesAreBothKept();
    void serverListUpdatesAreKeyed_data();
    void serverListUpdatesAreKeyed();
    void serverListFollowsAnswersAppliedOutOfTurn();
    void currentMarkFollowsTheModel();
    void largeChurnKeepsEachRowItsIndex_data();
    void largeChurnKeepsEachRowItsIndex();
    void updateCostGrowsInProportion_data();
    void updateCostGrowsInProportion();
    void hugeChurningRelayIsFollowed();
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
    QTest::addColumn<bool>("prepared"); // compared off the main thread, or applied in full
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QList<int>>("changedRows");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<bool>("moves"); // at least one move

    struct Case
    {
        const char *name;
        QByteArray after;
        QList<int> changedRows;
        int inserted;
        int removed;
        bool moves;
    };
    const QByteArray three = R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "b":{"connected":2,"ping":["10"]},"c":{"connected":1,"ping":["10"]}}})";
    const Case cases[] = {
        {"one ping changes", R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "b":{"connected":2,"ping":["90"]},"c":{"connected":1,"ping":["10"]}}})",
         {1}, 0, 0, false},
        {"two apart change", R"({"servers":{"a":{"connected":3,"ping":["11"]},
        "b":{"connected":2,"ping":["10"]},"c":{"connected":1,"ping":["12"]}}})",
         {0, 2}, 0, 0, false},
        {"nothing changes", three, {}, 0, 0, false},
        {"reorder", R"({"servers":{"a":{"connected":1,"ping":["10"]},
        "b":{"connected":2,"ping":["10"]},"c":{"connected":3,"ping":["10"]}}})",
         {0, 2}, 0, 0, true},
        {"one server joins", R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "b":{"connected":2,"ping":["10"]},"n":{"connected":2,"ping":["10"]},"c":{"connected":1,"ping":["10"]}}})",
         {}, 1, 0, false},
        {"one server leaves", R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "c":{"connected":1,"ping":["10"]}}})",
         {}, 0, 1, false},
        {"one server renamed", R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "x":{"connected":2,"ping":["10"]},"c":{"connected":1,"ping":["10"]}}})",
         {}, 1, 1, false},
    };
    for (const bool prepared : {false, true}) {
        for (const Case &c : cases) {
            QTest::addRow("%s, %s", c.name, prepared ? "compared off the main thread" : "in full")
                << prepared << three << c.after << c.changedRows << c.inserted << c.removed
                << c.moves;
        }
    }
}

void ListModelsTest::serverListUpdatesAreKeyed()
{
    QFETCH(bool, prepared);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QList<int>, changedRows);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(bool, moves);

    const auto vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    ServerListModel model(vm.get());
    StatsPreparer preparer;
    const auto apply = [&](const QByteArray &body) {
        if (prepared)
            vm->applyStatsUpdate(preparer.prepare(statsOf(body.constData())));
        else
            vm->applyStats(statsOf(body.constData()));
    };
    apply(before);
    ModelSignals spy(&model);
    apply(after);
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

// A comparison made off the main thread holds only against the list it was
// made with: an answer applied in between, or answers applied in another order
// than they were compared, must not leave the cards on a list mixed from two.
void ListModelsTest::serverListFollowsAnswersAppliedOutOfTurn()
{
    const QByteArray a = R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "b":{"connected":2,"ping":["10"]},"c":{"connected":1,"ping":["10"]}}})";
    const QByteArray aPing = R"({"servers":{"a":{"connected":3,"ping":["10"]},
        "b":{"connected":2,"ping":["20"]},"c":{"connected":1,"ping":["10"]}}})";
    const QByteArray other = R"({"servers":{"x":{"connected":5,"ping":["1"]},
        "y":{"connected":4,"ping":["2"]},"z":{"connected":3,"ping":["3"]}}})";
    const QByteArray otherPing = R"({"servers":{"x":{"connected":5,"ping":["1"]},
        "y":{"connected":4,"ping":["2"]},"z":{"connected":3,"ping":["4"]}}})";

    const auto vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    ServerListModel cards(vm.get());
    QAbstractItemModelTester tester(&cards, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const ToldRows told(cards);
    StatsPreparer preparer;
    // The cards hold the list of `body`, and a view was told every row of it.
    const auto showsList = [&](const QByteArray &body) {
        const QList<ServerItem> expected =
            StatsPreparer().prepare(statsOf(body.constData())).serverList;
        return vm->serverList() == expected && cards.rows() == expected &&
               told.rows() == told.actual();
    };

    vm->applyStatsUpdate(preparer.prepare(statsOf(a.constData())));
    QVERIFY(showsList(a));
    // Another list arrives by another way; then the preparer's next answer,
    // compared with `a`, whose changed rows mean nothing against `other`.
    vm->applyStats(statsOf(other.constData()));
    QVERIFY(showsList(other));
    vm->applyStatsUpdate(preparer.prepare(statsOf(aPing.constData())));
    QVERIFY(showsList(aPing));

    // Two answers compared in turn, applied the other way round.
    const StatsUpdate first = preparer.prepare(statsOf(otherPing.constData()));
    const StatsUpdate second = preparer.prepare(statsOf(other.constData()));
    vm->applyStatsUpdate(second);
    QVERIFY(showsList(other));
    vm->applyStatsUpdate(first);
    QVERIFY(showsList(otherPing));

    // Back in turn: a changed ping goes to its row alone again.
    vm->applyStatsUpdate(preparer.prepare(statsOf(other.constData())));
    QVERIFY(showsList(other));
    ModelSignals spy(&cards);
    vm->applyStatsUpdate(preparer.prepare(statsOf(otherPing.constData())));
    QVERIFY(showsList(otherPing));
    QCOMPARE(spy.changed.size(), 1);
    QCOMPARE(spy.changed.at(0).at(0).toModelIndex().row(), 2);
    QCOMPARE(spy.inserted.size() + spy.removed.size() + spy.moved.size(), 0);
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

void ListModelsTest::largeChurnKeepsEachRowItsIndex_data()
{
    QTest::addColumn<Churn>("churn");
    for (const ChurnCase &c : kChurnCases)
        QTest::newRow(c.key) << c.churn;
}

// Many rows at once, beyond what is announced one range at a time: still no
// reset, every row keeps its persistent index, and no record is reported
// changed, since none is.
void ListModelsTest::largeChurnKeepsEachRowItsIndex()
{
    QFETCH(Churn, churn);
    constexpr int kRows = 3000;
    const auto [first, second] = churnLists(kRows, churn);
    const auto vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    ServerListModel model(vm.get());
    model.replaceRows(first);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ModelSignals spy(&model);

    for (const QList<ServerItem> *next : {&second, &first}) {
        const char *problem = followProblem(model, *next);
        QVERIFY2(!problem, problem);
    }
    QCOMPARE(spy.reset.size(), 0);
    QCOMPARE(spy.changed.size(), 0);
    // Either way, a view hears of the change in a few signals.
    QCOMPARE_LE(spy.inserted.size() + spy.removed.size() + spy.moved.size() + spy.layout.size(),
                2 * ServerListModel::kMaxSignalledRuns);
}

void ListModelsTest::updateCostGrowsInProportion_data()
{
    QTest::addColumn<Churn>("churn");
    for (const ChurnCase &c : kChurnCases)
        QTest::newRow(c.key) << c.churn;
}

// One update of ten times the rows costs about ten times the CPU time, not a
// hundred, whatever changed. The benchmark holds the real target (15 times);
// this bound is loose enough for a loaded machine and still far below the
// hundredfold of an update that grows with the square of the rows.
void ListModelsTest::updateCostGrowsInProportion()
{
    if (kUnderAddressSanitizer)
        QSKIP("CPU times under AddressSanitizer say nothing about the code");
    QFETCH(Churn, churn);
    constexpr int kSmall = 20000;
    constexpr int kLarge = 200000;
    constexpr double kMaxRatio = 40;
    const double small = updateSeconds(kSmall, churn);
    const double large = updateSeconds(kLarge, churn);
    QVERIFY2(!std::isnan(small) && !std::isnan(large), "the view does not show the list");
    const double ratio = large / std::max(small, 1e-6);
    qInfo("%d rows: %.2f ms, %d rows: %.2f ms, %.1f times", kSmall, small * 1e3, kLarge,
          large * 1e3, ratio);
    QVERIFY2(ratio <= kMaxRatio, qPrintable(QStringLiteral("%1 times").arg(ratio)));
}

// A relay with a very large server list that changes on every poll, read and
// applied the way the app does it, with the cards' ListView attached: every poll
// is followed, and the cards' update costs about ten times as much at ten times
// the servers.
void ListModelsTest::hugeChurningRelayIsFollowed()
{
    constexpr int kPolls = 3;
    constexpr double kMaxRatio = 40; // as in updateCostGrowsInProportion
    // Under AddressSanitizer the path is still followed, for memory errors,
    // at a tenth of the size, and the times are not compared.
    const int scale = kUnderAddressSanitizer ? 10 : 1;
    QList<double> least;
    for (const int servers : {20000 / scale, 200000 / scale}) {
        const QByteArray answers[2] = {churningStatsBody(servers, 0),
                                       churningStatsBody(servers, 1)};
        FakeRelay relay;
        relay.respondGet(u"/stats"_s, answers[0]);
        const auto vm = RelayViewModel::create(relay.baseUrl());
        // The cards' update runs between these two handlers.
        double start = 0, spent = std::numeric_limits<double>::infinity();
        connect(vm.get(), &RelayViewModel::serverListChanged, this,
                [&start] { start = threadCpuSeconds(); });
        ServerListModel model(vm.get());
        AttachedListView view(&model);
        connect(vm.get(), &RelayViewModel::serverListChanged, this, [&] {
            view.catchUp();
            spent = std::min(spent, threadCpuSeconds() - start);
        });
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), servers, 60000);
        spent = std::numeric_limits<double>::infinity(); // the first fill is not an update

        QSignalSpy listChanged(vm.get(), &RelayViewModel::serverListChanged);
        for (int poll = 1; poll <= kPolls; ++poll) {
            relay.respondGet(u"/stats"_s, answers[poll % 2]);
            vm->loadStats();
            QTRY_COMPARE_WITH_TIMEOUT(listChanged.size(), poll, 60000);
            QCOMPARE(model.rows(), vm->serverList());
            QCOMPARE(view.count(), servers);
            QCOMPARE(view.shownId(0), model.rows().at(0).id);
        }
        qInfo("%d servers: %.2f ms per update", servers, spent * 1e3);
        least.append(spent);
    }
    const double ratio = least.at(1) / std::max(least.at(0), 1e-6);
    QVERIFY2(kUnderAddressSanitizer || ratio <= kMaxRatio, qPrintable(u"%1 times"_s.arg(ratio)));
}

QTEST_MAIN(ListModelsTest)
#include "tst_list_models.moc"
