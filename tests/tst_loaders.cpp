// How responses become state: profile, routes and statistics, and publishing
// only what differs from what is on screen.

#include "api/readers.h"
#include "api/routes.h"
#include "state/relay_view_model.h"
#include "state/stats_update.h"
#include "support/fake_relay.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Unwraps the reader's optional so that a test can pass JSON text straight to an apply step. A
// body the reader refuses ends the whole test process through qFatal instead of failing one row,
// so give it only bodies meant to read; a body that must be refused goes over HTTP, as in
// loadersOverHttp.
UserProfile profileOf(const QByteArray &body)
{
    const std::optional<UserProfile> profile = readUserProfile(body);
    if (!profile)
        qFatal("fixture does not read: %s", body.constData());
    return *profile;
}

// The same for statistics. An empty object and a null "servers" also count as readable here, and
// tests below rely on that.
ServerStats statsOf(const QByteArray &body)
{
    const std::optional<ServerStats> stats = readServerStats(body);
    if (!stats)
        qFatal("fixture does not read: %s", body.constData());
    return *stats;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which servers
// are there.
QStringList idsOf(const QList<ServerItem> &servers)
{
    QStringList ids;
    for (const ServerItem &item : servers)
        ids.append(item.id);
    return ids;
}

// A model whose own loads go nowhere, for driving the apply steps directly.
RelayViewModel::Ptr offlineModel()
{
    return RelayViewModel::create(FakeRelay::refusingBaseUrl());
}

} // namespace

// Most tests hand a parsed body to an apply step of an offline model, which needs no event loop
// and leaves nothing to wait for. The HTTP tests run the loaders against a FakeRelay and have to
// wait for the answers. Every test makes its own model, so no state passes from one to the next.
class LoadersTest : public QObject
{
    Q_OBJECT

private slots:
    void profileDerivations_data();
    void profileDerivations();
    void absentFieldsReplaceWhatWasThere();
    void profilePublishesOnlyWhatChanged();
    void statsLabel_data();
    void statsLabel();
    void serversSortByConnectedUsers();
    void statsPublishOnlyWhatChanged_data();
    void statsPublishOnlyWhatChanged();
    void statsWithoutServersEmptyTheList();
    void routesPublishOnlyOnChange();
    void loadersOverHttp();
    void routesBodiesOverHttp_data();
    void routesBodiesOverHttp();
};

// The current code is the text before the first dash, upper-cased: "de-berlin" gives "DE", and
// "us" without a dash gives "US". Each row also pins what the fields missing from its body become.
void LoadersTest::profileDerivations_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("userLabel");
    QTest::addColumn<QString>("currentCode");
    QTest::addColumn<QString>("currentProvider");
    QTest::addColumn<bool>("isShared");
    QTest::addColumn<bool>("isEbalka");
    QTest::addColumn<int>("featureCount");

    QTest::newRow("empty object") << QByteArray("{}") << "Unknown"
                                  << ""
                                  << "" << false << false << 0;
    QTest::newRow("full") << QByteArray(R"({"user":"ana","current":"de-berlin","provider":"p1",
        "ebalka":true,"user_data":{"share":true},
        "features":[{"name":"a","desc":"A","value":true},{"name":"b","desc":"","value":false}]})")
                          << "ana"
                          << "DE"
                          << "p1" << true << true << 2;
    QTest::newRow("code without dash") << QByteArray(R"({"current":"us"})") << "Unknown"
                                       << "US"
                                       << "" << false << false << 0;
    QTest::newRow("double dash") << QByteArray(R"({"current":"a--b"})") << "Unknown"
                                 << "A"
                                 << "" << false << false << 0;
    // The empty part before the dash counts as the code; it is not skipped in favour of "x".
    QTest::newRow("leading dash") << QByteArray(R"({"current":"-x"})") << "Unknown"
                                  << ""
                                  << "" << false << false << 0;
    QTest::newRow("empty current") << QByteArray(R"({"current":""})") << "Unknown"
                                   << ""
                                   << "" << false << false << 0;
    QTest::newRow("null current") << QByteArray(R"({"current":null})") << "Unknown"
                                  << ""
                                  << "" << false << false << 0;
    QTest::newRow("sharp s upper-cases fully")
        << QByteArray(R"({"current":"stra\u00dfe-1"})") << "Unknown"
        << "STRASSE"
        << "" << false << false << 0;
    // "Unknown" stands in for an absent user only; a user that is present but empty is shown as it
    // is.
    QTest::newRow("empty user stays empty") << QByteArray(R"({"user":""})") << ""
                                            << ""
                                            << "" << false << false << 0;
    QTest::newRow("user_data without share") << QByteArray(R"({"user_data":{}})") << "Unknown"
                                             << ""
                                             << "" << false << false << 0;
    QTest::newRow("share false") << QByteArray(R"({"user_data":{"share":false},"ebalka":false})")
                                 << "Unknown"
                                 << ""
                                 << "" << false << false << 0;
}

void LoadersTest::profileDerivations()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, userLabel);
    QFETCH(QString, currentCode);
    QFETCH(QString, currentProvider);
    QFETCH(bool, isShared);
    QFETCH(bool, isEbalka);
    QFETCH(int, featureCount);

    const RelayViewModel::Ptr vm = offlineModel();
    vm->applyProfile(profileOf(body));
    QCOMPARE(vm->userLabel(), userLabel);
    QCOMPARE(vm->currentCode(), currentCode);
    QCOMPARE(vm->currentProvider(), currentProvider);
    QCOMPARE(vm->isShared(), isShared);
    QCOMPARE(vm->isEbalka(), isEbalka);
    QCOMPARE(vm->features().size(), featureCount);
}

// A profile replaces the one before it and is not merged into it. The first body gives every
// checked field a value other than its default, so anything left over after "{}" would show.
void LoadersTest::absentFieldsReplaceWhatWasThere()
{
    const RelayViewModel::Ptr vm = offlineModel();
    vm->applyProfile(profileOf(R"({"user":"ana","current":"fr-1","provider":"p","ebalka":true,
        "user_data":{"share":true},"features":[{"name":"a","desc":"A","value":true}]})"));
    vm->applyProfile(profileOf("{}"));
    QCOMPARE(vm->userLabel(), u"Unknown");
    QCOMPARE(vm->currentCode(), QString());
    QCOMPARE(vm->currentProvider(), QString());
    QVERIFY(!vm->isShared());
    QVERIFY(!vm->isEbalka());
    QVERIFY(vm->features().isEmpty());
}

// objectWillChange is emitted once for each value that is assigned, so its count tells how many
// values an apply step found to differ.
void LoadersTest::profilePublishesOnlyWhatChanged()
{
    const RelayViewModel::Ptr vm = offlineModel();
    QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
    QSignalSpy featuresChanged(vm.get(), &RelayViewModel::featuresChanged);
    const QByteArray body = R"({"user":"ana","current":"de-1","provider":"p","ebalka":true,
        "user_data":{"share":true},"features":[{"name":"a","desc":"A","value":true},
        {"name":"b","desc":"B","value":false}]})";

    vm->applyProfile(profileOf(body));
    // Six values are published: user label, code, provider, shared, ebalka and the feature list.
    // This body moves all of them away from their starting values.
    QCOMPARE(willChange.count(), 6);

    willChange.clear();
    vm->applyProfile(profileOf(body));
    QCOMPARE(willChange.count(), 0);

    // One feature's value differs: the whole list is replaced, and nothing else is assigned.
    featuresChanged.clear();
    QByteArray flipped = body;
    // The replacement matches the text exactly. If the spelling of the fixture above changes, this
    // finds nothing, the body stays equal and the count of 1 below fails.
    flipped.replace(R"("name":"b","desc":"B","value":false)",
                    R"("name":"b","desc":"B","value":true)");
    vm->applyProfile(profileOf(flipped));
    QCOMPARE(willChange.count(), 1);
    QCOMPARE(featuresChanged.count(), 1);
    QVERIFY(vm->features().at(1).value);

    // A canonically equivalent label is the same text: nothing to publish.
    willChange.clear();
    vm->applyProfile(profileOf(R"({"user":"caf\u00e9"})"));
    // The body just applied also resets the other profile fields, which publishes them. Clearing
    // again leaves only the signals of the second spelling to count.
    willChange.clear();
    vm->applyProfile(profileOf(R"({"user":"cafe\u0301"})"));
    QCOMPARE(willChange.count(), 0);
    // QString compares code units, under which the two spellings differ, so this shows that the
    // label first stored was kept.
    QCOMPARE(vm->userLabel(), QString::fromUtf8("caf\u00e9"));
}

void LoadersTest::statsLabel_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("label");

    // 3725 s is one hour with 125 s left, which is two full minutes; the last 5 s are dropped.
    QTest::newRow("3725 s") << QByteArray(R"({"uptime":3725})") << "1h 2m";
    QTest::newRow("under a minute") << QByteArray(R"({"uptime":59.9})") << "0h 0m";
    // 90061 s is a day, an hour, a minute and a second. Hours do not roll over into days, hence
    // 25h.
    QTest::newRow("no days") << QByteArray(R"({"uptime":90061})") << "25h 1m";
    QTest::newRow("100 hours") << QByteArray(R"({"uptime":360000})") << "100h 0m";
    // -3700 s is -1 hour with -100 s left, so -1 minute. Rounding down would give -2h 58m instead.
    QTest::newRow("negative truncates toward zero")
        << QByteArray(R"({"uptime":-3700})") << "-1h -1m";
    QTest::newRow("absent") << QByteArray("{}") << "0h 0m";
    QTest::newRow("null") << QByteArray(R"({"uptime":null})") << "0h 0m";
    // The number reads as a double but fits no 64-bit integer, and converting it would be
    // undefined in C++. The label shows "--", unlike an absent uptime, which counts as zero.
    QTest::newRow("beyond 64 bits") << QByteArray(R"({"uptime":1e300})") << "--";
}

void LoadersTest::statsLabel()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, label);
    const RelayViewModel::Ptr vm = offlineModel();
    vm->applyStats(statsOf(body));
    QCOMPARE(vm->statsLabel(), label);
}

void LoadersTest::serversSortByConnectedUsers()
{
    const RelayViewModel::Ptr vm = offlineModel();
    // "b" has no user count: it sorts last but is still counted in the total.
    vm->applyStats(statsOf(R"({"servers":{"a":{"connected":3},"b":{},"c":{"connected":7}}})"));
    QCOMPARE(idsOf(vm->serverList()), (QStringList{"c", "a", "b"}));
    QCOMPARE(vm->totalServers(), 3);

    // Equal counts: both listed right after the busier ones, in one order from poll to poll.
    const QByteArray tie = R"({"servers":{"y":{"connected":5},"x":{"connected":5},
        "z":{"connected":9},"w":{"connected":1}}})";
    vm->applyStats(statsOf(tie));
    const QStringList first = idsOf(vm->serverList());
    QCOMPARE(first.first(), u"z");
    QCOMPARE(first.last(), u"w");
    // Compared as a set, since which of the two equals comes first is not fixed here. The range is
    // half open and covers positions 1 and 2.
    QCOMPARE(QSet<QString>(first.begin() + 1, first.begin() + 3), (QSet<QString>{"x", "y"}));
    QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
    vm->applyStats(statsOf(tie));
    // The order of the equals must now repeat exactly. If it varied between applies, the list
    // would differ from the one shown and be published again.
    QCOMPARE(idsOf(vm->serverList()), first);
    QCOMPARE(willChange.count(), 0);
}

// Both ways of applying statistics must publish the same changes, so one test body runs over each.
void LoadersTest::statsPublishOnlyWhatChanged_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::newRow("applied in full") << false;
    QTest::newRow("compared off the main thread") << true;
}

void LoadersTest::statsPublishOnlyWhatChanged()
{
    QFETCH(bool, prepared);
    const RelayViewModel::Ptr vm = offlineModel();
    // One preparer serves the whole test, because it compares each answer with the one it prepared
    // before.
    StatsPreparer preparer;
    const auto applyStats = [&](const ServerStats &stats) {
        if (prepared)
            vm->applyStatsUpdate(preparer.prepare(stats));
        else
            vm->applyStats(stats);
    };
    const QByteArray body = R"({"uptime":7300,"servers":{
        "wg0":{"connected":4,"traffic":[1,2],"uptime":5,"ping":["10","20"],"speed":[3,4],"country":"de"},
        "wg1":{"connected":2,"ping":["30"]},"wg2":{"connected":9}}})";
    // The first fill comes before the spies exist, so they count only what later answers publish.
    applyStats(statsOf(body));

    QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
    QSignalSpy listChanged(vm.get(), &RelayViewModel::serverListChanged);
    applyStats(statsOf(body));
    QCOMPARE(willChange.count(), 0);

    QByteArray pingChanged = body;
    // Only the ping of wg1 changes. The user counts, and with them the order wg2, wg0, wg1, stay
    // the same.
    pingChanged.replace(R"("ping":["30"])", R"("ping":["31"])");
    applyStats(statsOf(pingChanged));
    QCOMPARE(willChange.count(), 1);
    QCOMPARE(listChanged.count(), 1);

    // The same ping texts in another order are another server state.
    QByteArray reordered = pingChanged;
    reordered.replace(R"("ping":["10","20"])", R"("ping":["20","10"])");
    applyStats(statsOf(reordered));
    // This spy is not cleared in between: the 2 is the ping change above plus this reordering.
    QCOMPARE(listChanged.count(), 2);

    // Uptime of the relay changes the label alone.
    QByteArray later = reordered;
    // The pattern includes 7300, so the uptime of wg0 stays as it is. The label goes from 2h 1m to
    // 2h 3m: 7400 s is two hours and 200 s.
    later.replace(R"("uptime":7300)", R"("uptime":7400)");
    willChange.clear();
    applyStats(statsOf(later));
    QCOMPARE(willChange.count(), 1);
    QCOMPARE(vm->statsLabel(), u"2h 3m");
}

// An empty, an absent and a null "servers" mean the same. Each body gets a fresh model that first
// holds one server, so the empty list cannot be just the starting state.
void LoadersTest::statsWithoutServersEmptyTheList()
{
    for (const QByteArray &body :
         {QByteArray(R"({"servers":{}})"), QByteArray("{}"), QByteArray(R"({"servers":null})")}) {
        const RelayViewModel::Ptr vm = offlineModel();
        vm->applyStats(statsOf(R"({"servers":{"a":{"connected":1}}})"));
        vm->applyStats(statsOf(body));
        QCOMPARE(vm->totalServers(), 0);
        QVERIFY2(vm->serverList().isEmpty(), body.constData());
    }
}

// The spy is never cleared, so the counts are running totals: 1 for the first list, still 1 after
// the same body again, and 2 once the provider of one route differs. The bare string "fr" makes a
// route too.
void LoadersTest::routesPublishOnlyOnChange()
{
    const RelayViewModel::Ptr vm = offlineModel();
    QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
    const QByteArray body = R"([{"code":"de","name":"Berlin","provider":"p"},"fr"])";
    vm->applyRoutes(parseRoutes(body));
    QCOMPARE(willChange.count(), 1);
    vm->applyRoutes(parseRoutes(body));
    QCOMPARE(willChange.count(), 1);
    vm->applyRoutes(parseRoutes(R"([{"code":"de","name":"Berlin","provider":"q"},"fr"])"));
    QCOMPARE(willChange.count(), 2);
    QCOMPARE(vm->routes().size(), 2);
}

void LoadersTest::loadersOverHttp()
{
    // Error statuses do not matter: a body that reads is delivered.
    FakeRelay relay;
    // Answers are set before the model is created, because creating it starts the three loads
    // without a further call.
    relay.respondGet("/me/profile", R"({"user":"ana","current":"se-1"})", 500);
    relay.respondGet("/routes", R"({"de":"Germany"})", 404);
    relay.respondGet("/stats", R"({"uptime":3725,"servers":{"wg0":{"connected":2}}})");
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());

    // The three answers arrive on their own, so one value of each is waited for. The code comes
    // from the same body as the label and needs no wait.
    QTRY_COMPARE(vm->userLabel(), u"ana");
    QCOMPARE(vm->currentCode(), u"SE");
    QTRY_COMPARE(vm->routes().size(), 1);
    const Route route = vm->routes().first();
    // The id joins the upper-cased code, the provider and the name; the provider is empty here.
    // "FRp1France" below has all three parts.
    QCOMPARE(route.id, u"DEGermany");
    // The flag is the pair of regional indicator symbols for D and E.
    QCOMPARE(route.flag, QString::fromUtf8("\U0001F1E9\U0001F1EA"));
    QTRY_COMPARE(vm->statsLabel(), u"1h 2m");
    QCOMPARE(idsOf(vm->serverList()), QStringList{"wg0"});

    // Bodies that do not read leave everything as it was.
    relay.respondGet("/me/profile", R"({"user":"bob","ebalka":1})");
    relay.respondGet("/stats", "");
    // Drops the requests of the first loads, so that the wait below counts the two new ones alone.
    relay.clearRequests();
    vm->loadProfile();
    vm->loadStats();
    QTRY_COMPARE(relay.requests().size(), 2);
    // The requests having arrived does not mean the answers were handled. No change is expected,
    // so there is no signal to wait for, only time to give.
    QTest::qWait(200);
    QCOMPARE(vm->userLabel(), u"ana");
    QCOMPARE(vm->statsLabel(), u"1h 2m");
}

// Unlike a profile or statistics, a routes body that does not read is not ignored: it empties the
// list, whatever the status.
void LoadersTest::routesBodiesOverHttp_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("object shape") << QByteArray(R"({"de":"Germany"})") << 200
                                  << QStringList{"DEGermany"};
    // The list does not keep the order of the array: "fr" is second in the body and first in the
    // result. A bare string serves as both code and name, hence "DEde".
    QTest::newRow("array shape") << QByteArray(
                                        R"(["de",{"code":"fr","name":"France","provider":"p1"}])")
                                 << 200 << QStringList{"FRp1France", "DEde"};
    QTest::newRow("empty body empties the list") << QByteArray() << 200 << QStringList{};
    QTest::newRow("error page empties the list")
        << QByteArray("<html>oops</html>") << 502 << QStringList{};
    QTest::newRow("only unusable entries")
        << QByteArray(R"({"a":1,"b":null,"c":[]})") << 200 << QStringList{};
}

void LoadersTest::routesBodiesOverHttp()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QStringList, ids);

    FakeRelay relay;
    // Starts from one route that no row expects, so each body, even one that empties the list, is
    // a change and emits routesChanged.
    relay.respondGet("/routes", R"(["zz"])");
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_COMPARE(vm->routes().size(), 1);

    relay.respondGet("/routes", body, status);
    // Made only after the first list has arrived, so the single signal waited for belongs to the
    // reload.
    QSignalSpy routesChanged(vm.get(), &RelayViewModel::routesChanged);
    vm->loadRoutes();
    QTRY_COMPARE(routesChanged.count(), 1);
    QStringList got;
    for (const Route &route : vm->routes())
        got.append(route.id);
    QCOMPARE(got, ids);
}

// No view is made here, so a core application without a GUI is enough; it still provides the event
// loop that the HTTP tests need.
QTEST_GUILESS_MAIN(LoadersTest)
#include "tst_loaders.moc"
