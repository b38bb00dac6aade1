// The benchmark's bodies are what its names say: every parser takes the same
// bytes in full (a parser that gave up early would look fast), and each poll
// changes exactly what its case claims, through the model and its cards.

#include "bodies.h"

#include "api/readers.h"
#include "api/routes.h"
#include "state/relay_view_model.h"
#include "state/server_list_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <set>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(StatsPoll)

class BenchBodiesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyParserReadsTheWholeBody_data();
    void everyParserReadsTheWholeBody();
    void pollsChangeWhatTheyName_data();
    void pollsChangeWhatTheyName();
};

void BenchBodiesTest::everyParserReadsTheWholeBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isRoutes");
    QTest::addColumn<int>("entries");

    for (int servers : {10, 100, 1000, 10000}) {
        for (auto [poll, name] :
             {std::pair{StatsPoll::First, "first"}, std::pair{StatsPoll::OnePing, "one ping"},
              std::pair{StatsPoll::AllChanged, "all changed"}})
            QTest::addRow("stats %d %s", servers, name)
                << statsBody(servers, poll) << false << servers;
    }
    for (int entries : {10, 100, 1000}) {
        QTest::addRow("routes %d object", entries)
            << routesBody(entries, RoutesShape::Object) << true << entries;
        QTest::addRow("routes %d array", entries)
            << routesBody(entries, RoutesShape::Array) << true << entries;
    }
}

void BenchBodiesTest::everyParserReadsTheWholeBody()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, isRoutes);
    QFETCH(int, entries);

    // The platform parser must take every entry too: repeated member names would
    // shrink its work, and a syntax error would end it early.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    if (isRoutes) {
        QCOMPARE(parseRoutes(body).size(), entries);
        QCOMPARE(document.isArray() ? document.array().size() : document.object().size(), entries);
        return;
    }
    const std::optional<ServerStats> stats = readServerStats(body);
    QVERIFY(stats && stats->servers);
    QCOMPARE(stats->servers->size(), entries);
    QCOMPARE(document.object().value(u"servers").toObject().size(), entries);

    // Distinct user counts give one order on screen, whatever the sort does with ties.
    std::set<qint64> counts;
    for (const ServerDetail &detail : *stats->servers)
        counts.insert(detail.connected.value_or(-1));
    QCOMPARE(qsizetype(counts.size()), qsizetype(entries));
    QVERIFY(!counts.contains(-1));
}

void BenchBodiesTest::pollsChangeWhatTheyName_data()
{
    QTest::addColumn<int>("servers");
    QTest::addColumn<StatsPoll>("poll");
    QTest::addColumn<int>("changedRows");
    QTest::addColumn<int>("movedRows");

    for (int servers : {10, 1000}) {
        QTest::addRow("%d same again", servers) << servers << StatsPoll::First << 0 << 0;
        QTest::addRow("%d one ping", servers) << servers << StatsPoll::OnePing << 1 << 0;
        // Neighbours trade places (one move each pair), and every card's texts change.
        QTest::addRow("%d all changed", servers)
            << servers << StatsPoll::AllChanged << servers << servers / 2;
    }
}

void BenchBodiesTest::pollsChangeWhatTheyName()
{
    QFETCH(int, servers);
    QFETCH(StatsPoll, poll);
    QFETCH(int, changedRows);
    QFETCH(int, movedRows);

    // The bodies are fixed: the same arguments give the same bytes.
    QCOMPARE(statsBody(servers, poll), statsBody(servers, poll));

    const auto model = RelayViewModel::create(u"http://127.0.0.1:9"_s);
    ServerListModel cards(model.get());
    model->applyStats(readServerStats(statsBody(servers)).value());
    const QList<ServerItem> before = model->serverList();

    QSignalSpy listAssigned(model.get(), &RelayViewModel::serverListChanged);
    QSignalSpy labelAssigned(model.get(), &RelayViewModel::statsLabelChanged);
    QSignalSpy totalAssigned(model.get(), &RelayViewModel::totalServersChanged);
    QSignalSpy rowsChanged(&cards, &QAbstractItemModel::dataChanged);
    QSignalSpy rowsInserted(&cards, &QAbstractItemModel::rowsInserted);
    QSignalSpy rowsRemoved(&cards, &QAbstractItemModel::rowsRemoved);
    model->applyStats(readServerStats(statsBody(servers, poll)).value());

    QCOMPARE(listAssigned.size(), changedRows > 0 ? 1 : 0);
    // A poll within the same minute, with as many servers: only the list is reassigned.
    QCOMPARE(labelAssigned.size(), 0);
    QCOMPARE(totalAssigned.size(), 0);
    int changed = 0;
    for (const QList<QVariant> &range : std::as_const(rowsChanged))
        changed += range.at(1).toModelIndex().row() - range.at(0).toModelIndex().row() + 1;
    QCOMPARE(changed, changedRows);
    // Each move trades the places of two servers.
    const QList<ServerItem> &after = model->serverList();
    QCOMPARE(after.size(), before.size());
    int displaced = 0;
    for (qsizetype i = 0; i < after.size(); ++i)
        displaced += after.at(i).id != before.at(i).id;
    QCOMPARE(displaced, 2 * movedRows);
    QCOMPARE(rowsInserted.size(), 0);
    QCOMPARE(rowsRemoved.size(), 0);
    QCOMPARE(cards.rows(), model->serverList());

    // Only the ping texts of the changed server differ; the rest of its card stays.
    if (poll == StatsPoll::OnePing) {
        for (qsizetype i = 0; i < after.size(); ++i) {
            ServerDetail detail = after.at(i).detail;
            detail.ping = before.at(i).detail.ping;
            QCOMPARE(after.at(i).id, before.at(i).id);
            QVERIFY(detail == before.at(i).detail);
        }
    }
}

QTEST_GUILESS_MAIN(BenchBodiesTest)
#include "tst_bench_bodies.moc"
