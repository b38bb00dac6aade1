// What each user action changes locally, what it sends, and when it re-reads.

#include "api/routes.h"
#include "state/relay_view_model.h"
#include "support/fake_relay.h"
#include "support/request_log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Slack allowed above a re-read's delay, for timer lateness and a busy machine. A delay of 500 ms
// passes when measured at 500 to just under 800 ms; anything shorter than the delay itself fails.
constexpr auto kMargin = 300ms;

// A body that isn't a JSON object comes out as an empty object, so a malformed request fails the
// comparison that follows rather than stopping here.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A model whose first three loads have been answered and applied, with both request records
// emptied, so that a test counts from zero.
class ActionsFixture
{
public:
    ActionsFixture()
    {
        // The answers must be in place before the model is created, since it sends its three loads
        // without being asked.
        relay.respondGet("/me/profile", R"({"user":"ana","current":"de-1","provider":"p"})");
        relay.respondGet("/routes", R"(["de"])");
        relay.respondGet("/stats", R"({"servers":{"wg0":{"connected":1}}})");
        // The country POST fails with a 500 on purpose: the route tests thereby show that the
        // local choice and the re-read don't depend on its success.
        relay.respond("POST", "/me/country", 500, R"({"error":"ignored anyway"})");
        vm = RelayViewModel::create(relay.baseUrl());
        // Three requests received doesn't mean three answers applied. Waiting for the label and
        // the server count as well keeps a late answer from overwriting what a test changes
        // locally.
        QTRY_VERIFY(relay.requests().size() == 3 && vm->userLabel() == u"ana");
        QTRY_COMPARE(vm->totalServers(), 1);
        relay.clearRequests();
        log.clear();
    }

    // Follow-ups hold the model until they have run; let them run before the
    // next test starts counting requests.
    ~ActionsFixture() { QTest::qWait(600); }

    // Declared first and so destroyed last: the model goes before the relay it talks to.
    FakeRelay relay;
    RequestLog log;
    RelayViewModel::Ptr vm;
};

} // namespace

class UserActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void selectRouteAssignsFirstThenPostsThenReReads();
    void selectingTheCurrentRouteAgainStillSends();
    void shareSendsEachFlipAndNoReRead();
    void ebalkaAlwaysSendsNullIp();
    void featureReReadsAfter300ms();
    void adminActionReReadsStatsOnAnyTab_data();
    void adminActionReReadsStatsOnAnyTab();
    void refreshAllSendsTheThreeLoads();
    void postCarriesOnlyContentTypeAndCompactJson();
    void unreachableRelayKeepsLocalChangesAndReReads();
};

void UserActionsTest::selectRouteAssignsFirstThenPostsThenReReads()
{
    ActionsFixture f;
    const Route route = makeRoute("FR", "p2", "Paris");
    QString codeWhenSent, providerWhenSent;
    // The shared client outlives this test. Destroying the context ends the connection, so the
    // lambda can't run later with references to dead locals.
    QObject context;
    connect(&HttpClient::shared(), &HttpClient::requestIssued, &context,
            [&](const QByteArray &method, const QUrl &) {
                if (method == "POST") {
                    codeWhenSent = f.vm->currentCode();
                    providerWhenSent = f.vm->currentProvider();
                }
            });
    // The profile re-read will bring the relay's own choice back.
    f.relay.respondGet("/me/profile", R"({"user":"ana","current":"fr-2","provider":"p2"})");

    // Taken before the call, so the measured delay can come out longer than the real one but not
    // shorter, and the lower bound stays strict.
    const auto sent = steady_clock::now();
    f.vm->selectRoute(route);
    // No event loop has run since the call: the values were captured as the POST was issued, which
    // proves that the assignment came first.
    QCOMPARE(codeWhenSent, u"FR");
    QCOMPARE(providerWhenSent, u"p2");
    QCOMPARE(f.log.lines(), QStringList{"POST /me/country"});

    QTRY_COMPARE(f.relay.count("GET", "/me/profile"), 1);
    QCOMPARE(f.relay.count("POST", "/me/country"), 1);
    const QJsonObject body = bodyOf(f.relay.requests("POST", "/me/country").first());
    QCOMPARE(body, (QJsonObject{{"countryCode", "FR"}, {"provider", "p2"}}));

    // Measured at the moment the GET was issued, not when the relay received it, so connection
    // time doesn't count.
    const auto reRead = f.log.matching("GET", "/me/profile").first().issued - sent;
    QVERIFY2(reRead >= 500ms && reRead < 500ms + kMargin,
             qPrintable(QString::number(duration_cast<milliseconds>(reRead).count())));
    QCOMPARE(f.log.lines(), (QStringList{"POST /me/country", "GET /me/profile"}));
}

void UserActionsTest::selectingTheCurrentRouteAgainStillSends()
{
    ActionsFixture f;
    const Route current = makeRoute("DE", "p", "Berlin");
    f.vm->selectRoute(current);
    f.vm->selectRoute(current);
    // Each call schedules a re-read of its own; two quick calls aren't merged into one.
    QTRY_COMPARE(f.relay.count("GET", "/me/profile"), 2);
    QCOMPARE(f.relay.count("POST", "/me/country"), 2);
    QCOMPARE(f.vm->currentCode(), u"DE");
}

void UserActionsTest::shareSendsEachFlipAndNoReRead()
{
    ActionsFixture f;
    QSignalSpy sharedChanged(f.vm.get(), &RelayViewModel::isSharedChanged);
    f.vm->setShare(true);
    QVERIFY(f.vm->isShared());
    f.vm->setShare(false);
    QVERIFY(!f.vm->isShared());
    QCOMPARE(sharedChanged.count(), 2);

    QTRY_COMPARE(f.relay.count("POST", "/me/profile"), 2);
    // A set, because the two POSTs may reach the relay in either order; what matters is that both
    // values were sent.
    QSet<bool> sent;
    for (const RecordedRequest &request : f.relay.requests("POST", "/me/profile")) {
        const QJsonObject body = bodyOf(request);
        QCOMPARE(body.keys(), QStringList{"shareTraffic"});
        QVERIFY(body.value("shareTraffic").isBool());
        sent.insert(body.value("shareTraffic").toBool());
    }
    QCOMPARE(sent, (QSet<bool>{true, false}));
    // Longer than the 500 ms after which other actions re-read, so a GET scheduled by mistake
    // would be in the log by now.
    QTest::qWait(700);
    QCOMPARE(f.log.lines(), (QStringList{"POST /me/profile", "POST /me/profile"}));
}

void UserActionsTest::ebalkaAlwaysSendsNullIp()
{
    ActionsFixture f;
    f.vm->setEbalka(true);
    f.vm->setEbalka(false);
    QVERIFY(!f.vm->isEbalka());
    QTRY_COMPARE(f.relay.count("POST", "/me/ebalka"), 2);
    for (const RecordedRequest &request : f.relay.requests("POST", "/me/ebalka")) {
        const QJsonObject body = bodyOf(request);
        QCOMPARE(body.size(), 2);
        // The key must be there with an explicit null. Together with the size of 2, this leaves
        // room for nothing but "ip" and "ebalka".
        QVERIFY(body.contains("ip") && body.value("ip").isNull());
        QVERIFY(body.value("ebalka").isBool());
    }
    QVERIFY(f.relay.requests("POST", "/me/ebalka").size() == 2);
}

void UserActionsTest::featureReReadsAfter300ms()
{
    ActionsFixture f;
    f.relay.respondGet(
        "/me/profile",
        R"({"user":"ana","features":[{"name":"turbo","desc":"Faster","value":false}]})");
    // The fixture's profile has no features, so one that is switched off is loaded first.
    f.vm->loadProfile();
    QTRY_COMPARE(f.vm->features().size(), 1);
    f.relay.clearRequests();
    f.log.clear();

    f.relay.respondGet(
        "/me/profile",
        R"({"user":"ana","features":[{"name":"turbo","desc":"Faster","value":true}]})");
    const auto sent = steady_clock::now();
    f.vm->setFeature("turbo", true);
    // Unlike the share switch, a feature isn't changed locally: the value stays false until the
    // re-read brings the relay's true.
    QVERIFY(!f.vm->features().first().value);

    QTRY_COMPARE(f.relay.count("GET", "/me/profile"), 1);
    const auto reRead = f.log.matching("GET", "/me/profile").first().issued - sent;
    QVERIFY(reRead >= 300ms && reRead < 300ms + kMargin);
    QCOMPARE(bodyOf(f.relay.requests("POST", "/me/feature").first()),
             (QJsonObject{{"name", "turbo"}, {"value", true}}));
    QTRY_VERIFY(f.vm->features().first().value);
}

void UserActionsTest::adminActionReReadsStatsOnAnyTab_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Connect") << "connect_by_id";
    QTest::newRow("Kill") << "kill_by_id";
    QTest::newRow("DPI") << "dpi_test_by_id";
}

void UserActionsTest::adminActionReReadsStatsOnAnyTab()
{
    QFETCH(QString, action);
    ActionsFixture f;
    f.vm->setActiveTab(1);
    const auto sent = steady_clock::now();
    f.vm->runAdminAction(action, "wg1");
    // The tab changes again before the re-read is due. The lower bound on the first GET below also
    // rules out a load set off by either tab change.
    f.vm->setActiveTab(0);

    QTRY_COMPARE(f.relay.count("GET", "/stats"), 1);
    const QString path = "/admin/" + action;
    QCOMPARE(f.relay.count("POST", path), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", path).first()), (QJsonObject{{"iface", "wg1"}}));
    const auto reRead = f.log.matching("GET", "/stats").first().issued - sent;
    QVERIFY(reRead >= 500ms && reRead < 500ms + kMargin);
}

void UserActionsTest::refreshAllSendsTheThreeLoads()
{
    ActionsFixture f;
    f.vm->refreshAll();
    QCOMPARE(f.log.lines(), (QStringList{"GET /me/profile", "GET /routes", "GET /stats"}));
    QTRY_COMPARE(f.relay.requests().size(), 3);
    // Time for a stray fourth request to show up.
    QTest::qWait(100);
    QCOMPARE(f.relay.requests().size(), 3);
}

void UserActionsTest::postCarriesOnlyContentTypeAndCompactJson()
{
    ActionsFixture f;
    f.vm->loadStats();
    f.vm->setFeature("a b", true);
    QTRY_COMPARE(f.relay.requests().size(), 2);
    // The GET serves as the baseline: headers that both requests carry are the network library's
    // own and drop out of the comparison.
    const RecordedRequest get = f.relay.requests("GET", "/stats").first();
    const RecordedRequest post = f.relay.requests("POST", "/me/feature").first();

    // Beyond what a bare GET carries, only Content-Type and the body's own length.
    QSet<QByteArray> extra;
    for (const auto &[name, value] : post.headers) {
        if (get.header(name).isNull())
            extra.insert(name.toLower());
    }
    QCOMPARE(extra, (QSet<QByteArray>{"content-type", "content-length"}));
    QCOMPARE(post.header("Content-Type"), "application/json");
    // The one blank allowed is inside the value "a b"; a blank after a colon or comma would mean
    // indented output.
    QVERIFY(!post.body.contains(' ') || post.body.contains("\"a b\""));
    QVERIFY(!post.body.contains('\n'));
    QCOMPARE(post.body.size(), QByteArray(R"({"name":"a b","value":true})").size());
}

void UserActionsTest::unreachableRelayKeepsLocalChangesAndReReads()
{
    QTest::qWait(600); // follow-ups of earlier tests
    RequestLog log;
    const RelayViewModel::Ptr vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    log.clear();
    vm->selectRoute(makeRoute("NL", "x", "Amsterdam"));
    vm->setShare(true);
    vm->setEbalka(true);
    vm->setFeature("f", true);
    vm->runAdminAction("kill_by_id", "wg0");
    QTRY_COMPARE(log.matching("GET", "/stats").size(), 1);
    // One re-read comes from the route and one from the feature; the share and loss switches add
    // none. The statistics GET above is the admin action's.
    QTRY_COMPARE(log.matching("GET", "/me/profile").size(), 2);
    QCOMPARE(vm->currentCode(), u"NL");
    QCOMPARE(vm->currentProvider(), u"x");
    QVERIFY(vm->isShared() && vm->isEbalka());
}

// Models and sockets need an event loop but no window, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(UserActionsTest)
#include "tst_user_actions.moc"
