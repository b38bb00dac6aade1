// What each user action changes locally, what it sends, and when it re-reads.

#include "api/routes.h"
#include "state/relay_view_model.h"
#include "support/fake_relay.h"
#include "support/request_log.h"

#include <QJsonDocument>
#include <QMap>
#include <QScopeGuard>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Slack on the late side alone: a re-read due after 500 ms passes from 500 up to, but not
// including, 800 ms, and one that leaves early fails.
constexpr auto kMargin = 300ms;

// A body that is not a JSON object gives an empty object here, so a malformed request shows up as
// a failed comparison in the test.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Starts each test from a model that has loaded its profile and stats, with both records of
// requests empty, so that what a test counts comes from its own actions.
class ActionsFixture
{
public:
    ActionsFixture()
    {
        relay.respondGet("/me/profile", R"({"user":"ana","current":"de-1","provider":"p"})");
        relay.respondGet("/routes", R"(["de"])");
        relay.respondGet("/stats", R"({"servers":{"wg0":{"connected":1}}})");
        // The route choice is answered with an error, so the tests that use it also show that the
        // local change and the re-read do not hang on the POST's success.
        relay.respond("POST", "/me/country", 500, R"({"error":"ignored anyway"})");
        vm = RelayViewModel::create(relay.baseUrl());
        // Three recorded requests mean that the questions arrived, not that the answers were
        // applied; the user label and the server total show that the profile and the stats are in
        // the model.
        QTRY_VERIFY(relay.requests().size() == 3 && vm->userLabel() == u"ana");
        QTRY_COMPARE(vm->totalServers(), 1);
        // The relay records what arrived and the log what was issued. Left in place, the start-up
        // loads would add one to the counts of GET /me/profile and GET /stats.
        relay.clearRequests();
        log.clear();
    }

    // Follow-ups hold the model until they have run; let them run before the
    // next test starts counting requests.
    ~ActionsFixture() { QTest::qWait(600); }

    FakeRelay relay;
    RequestLog log;
    // Declared last, so this handle is released first, while the relay and the log still exist.
    RelayViewModel::Ptr vm;
};

} // namespace

// The tests look at three separate things: the model's own state, the moment a request is issued
// (the log) and its arrival (the fake relay). The first two can be checked straight after a call,
// while arrivals need a QTRY wait.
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
    void reReadIsTimedFromTheActionWhileTheClientIsBusy_data();
    void reReadIsTimedFromTheActionWhileTheClientIsBusy();
    void refreshAllSendsTheThreeLoads();
    void postCarriesOnlyContentTypeAndCompactJson();
    void wireHeaders_data();
    void wireHeaders();
    void unreachableRelayKeepsLocalChangesAndReReads();
};

void UserActionsTest::selectRouteAssignsFirstThenPostsThenReReads()
{
    ActionsFixture f;
    const Route route = makeRoute("FR", "p2", "Paris");
    QString codeWhenSent, providerWhenSent;
    // The shared client outlives the test, and the lambda refers to locals. Declared after them,
    // the context is destroyed first and takes the connection with it.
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

    // The clock is read before the call, so the measured time cannot come out shorter than the
    // delay itself.
    const auto sent = steady_clock::now();
    f.vm->selectRoute(route);
    // No events are processed since selectRoute(), so the strings are filled only if the POST was
    // issued inside the call, and they hold FR and p2 only if the model had changed before that.
    QCOMPARE(codeWhenSent, u"FR");
    QCOMPARE(providerWhenSent, u"p2");
    QCOMPARE(f.log.lines(), QStringList{"POST /me/country"});

    QTRY_COMPARE(f.relay.count("GET", "/me/profile"), 1);
    QCOMPARE(f.relay.count("POST", "/me/country"), 1);
    const QJsonObject body = bodyOf(f.relay.requests("POST", "/me/country").first());
    // The whole object is compared, so an extra key, such as one for the city, would fail too.
    QCOMPARE(body, (QJsonObject{{"countryCode", "FR"}, {"provider", "p2"}}));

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
    // Two choices give two re-reads: the second neither replaces the first one's follow-up nor is
    // skipped because the route is already current.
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
    // A set, because the order in which the two POSTs arrive is not asserted. With exactly two
    // requests, finding both values means one of each.
    QSet<bool> sent;
    for (const RecordedRequest &request : f.relay.requests("POST", "/me/profile")) {
        const QJsonObject body = bodyOf(request);
        QCOMPARE(body.keys(), QStringList{"shareTraffic"});
        QVERIFY(body.value("shareTraffic").isBool());
        sent.insert(body.value("shareTraffic").toBool());
    }
    QCOMPARE(sent, (QSet<bool>{true, false}));
    // Longer than the 300 and 500 ms after which other actions re-read, so a follow-up of that
    // kind would be in the log by now.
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
        // A missing key reads as undefined, not null, so "ip" has to be in the body with an
        // explicit null.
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
    f.vm->loadProfile();
    // The load must be finished before the records are cleared; otherwise its own GET could be
    // taken for the re-read timed below.
    QTRY_COMPARE(f.vm->features().size(), 1);
    f.relay.clearRequests();
    f.log.clear();

    f.relay.respondGet(
        "/me/profile",
        R"({"user":"ana","features":[{"name":"turbo","desc":"Faster","value":true}]})");
    const auto sent = steady_clock::now();
    f.vm->setFeature("turbo", true);
    // Unlike a route choice, a feature switch leaves the local value alone: it stays false until
    // the re-read brings the relay's true.
    QVERIFY(!f.vm->features().first().value);

    QTRY_COMPARE(f.relay.count("GET", "/me/profile"), 1);
    const auto reRead = f.log.matching("GET", "/me/profile").first().issued - sent;
    QVERIFY(reRead >= 300ms && reRead < 300ms + kMargin);
    QCOMPARE(bodyOf(f.relay.requests("POST", "/me/feature").first()),
             (QJsonObject{{"name", "turbo"}, {"value", true}}));
    // The GET has been counted, but its answer may still be on the way to the model, hence another
    // wait.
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
    // The action runs on one tab and the follow-up falls due on another. A stats load caused by
    // either switch would be the first in the log and fail the 500 ms lower bound.
    f.vm->setActiveTab(1);
    const auto sent = steady_clock::now();
    f.vm->runAdminAction(action, "wg1");
    f.vm->setActiveTab(0);

    QTRY_COMPARE(f.relay.count("GET", "/stats"), 1);
    // The action's name is also the last part of the path: "kill_by_id" is posted to
    // /admin/kill_by_id.
    const QString path = "/admin/" + action;
    QCOMPARE(f.relay.count("POST", path), 1);
    QCOMPARE(bodyOf(f.relay.requests("POST", path).first()), (QJsonObject{{"iface", "wg1"}}));
    const auto reRead = f.log.matching("GET", "/stats").first().issued - sent;
    QVERIFY(reRead >= 500ms && reRead < 500ms + kMargin);
}

void UserActionsTest::reReadIsTimedFromTheActionWhileTheClientIsBusy_data()
{
    // An index for the switch in the test: 0 chooses a route, 1 sets a feature, and 2 falls to the
    // default case, the admin action.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("reReadPath");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("route choice") << 0 << "/me/profile" << 500;
    QTest::newRow("feature switch") << 1 << "/me/profile" << 300;
    QTest::newRow("admin action") << 2 << "/stats" << 500;
}

void UserActionsTest::reReadIsTimedFromTheActionWhileTheClientIsBusy()
{
    QFETCH(int, action);
    QFETCH(QString, reReadPath);
    QFETCH(int, delayMs);
    ActionsFixture f;

    // A large /stats whose handler holds the client's thread, as decoding a
    // large body does, until the re-read has been issued (or for 5 s at most).
    const QByteArray server = R"("s":{"connected":1,"country":"de"},)";
    // 35 bytes repeated 250000 times make about 8.75 MB. The last repeat ends in a comma, so the
    // "z" entry is needed to keep the JSON valid.
    f.relay.respondGet("/stats", R"({"servers":{)" + server.repeated(250000) + R"("z":{}}})");
    // Atomic because the handler uses them on the client's thread while the test uses them on the
    // main one.
    std::atomic<bool> handling = false, released = false;
    HttpClient::shared().get(QUrl(f.vm->baseURL() + "/stats"), [&](const QByteArray &) {
        handling = true;
        for (int i = 0; i < 500 && !released; ++i)
            QThread::msleep(10);
    });
    // The action must not start before the client's thread is held. Clearing the log afterwards
    // also drops the large GET, which the admin row would otherwise match as its re-read.
    QTRY_VERIFY(handling);
    f.log.clear();
    QObject context;
    connect(&HttpClient::shared(), &HttpClient::requestIssued, &context,
            [&](const QByteArray &method, const QUrl &url) {
                if (method == "GET" && url.path() == reReadPath)
                    released = true;
            });

    const auto sent = steady_clock::now();
    switch (action) {
    case 0:
        f.vm->selectRoute(makeRoute("FR", "p2", "Paris"));
        break;
    case 1:
        f.vm->setFeature("turbo", true);
        break;
    default:
        f.vm->runAdminAction("kill_by_id", "wg0");
        break;
    }
    // The limit outlasts the 5 s hold: for a 500 ms row it is 6500 ms. A re-read that had waited
    // for the client would thus still be found, and then fail on its measured time.
    QTRY_VERIFY_WITH_TIMEOUT(!f.log.matching("GET", reReadPath).isEmpty(), delayMs + 6000);
    // The re-read left while the client's thread was still held: it was timed
    // on the main thread, not from the client's word that the POST had left.
    const auto reRead = f.log.matching("GET", reReadPath).first().issued - sent;
    released = true;
    QVERIFY2(reRead >= milliseconds(delayMs) && reRead < milliseconds(delayMs) + kMargin,
             qPrintable(QString::number(duration_cast<milliseconds>(reRead).count())));
    // The POST and the re-read, nothing else.
    QCOMPARE(f.log.lines().size(), 2);
    QVERIFY(f.log.lines().first().startsWith("POST "));
}

void UserActionsTest::refreshAllSendsTheThreeLoads()
{
    ActionsFixture f;
    f.vm->refreshAll();
    // The order is checked where the requests are issued; at the relay only their number is.
    QCOMPARE(f.log.lines(), (QStringList{"GET /me/profile", "GET /routes", "GET /stats"}));
    QTRY_COMPARE(f.relay.requests().size(), 3);
    QTest::qWait(100);
    QCOMPARE(f.relay.requests().size(), 3);
}

void UserActionsTest::postCarriesOnlyContentTypeAndCompactJson()
{
    ActionsFixture f;
    f.vm->loadStats();
    f.vm->setFeature("a b", true);
    QTRY_COMPARE(f.relay.requests().size(), 2);
    const RecordedRequest get = f.relay.requests("GET", "/stats").first();
    const RecordedRequest post = f.relay.requests("POST", "/me/feature").first();

    // Beyond what a bare GET carries, only Content-Type and the body's own length.
    QSet<QByteArray> extra;
    // The GET serves as the baseline, so headers that the client puts on both requests need no
    // list here.
    for (const auto &[name, value] : post.headers) {
        if (get.header(name).isNull())
            extra.insert(name.toLower());
    }
    QCOMPARE(extra, (QSet<QByteArray>{"content-type", "content-length"}));
    QCOMPARE(post.header("Content-Type"), "application/json");
    // The feature's name has a space of its own, so a space alone proves nothing; the length
    // below, 27 bytes for the compact form, rules out added whitespace.
    QVERIFY(!post.body.contains(' ') || post.body.contains("\"a b\""));
    QVERIFY(!post.body.contains('\n'));
    QCOMPARE(post.body.size(), QByteArray(R"({"name":"a b","value":true})").size());
}

void UserActionsTest::wireHeaders_data()
{
    // The headers on the wire, by lower-case name, with their values; an empty
    // value is any value.
    using Headers = QMap<QByteArray, QByteArray>;
    QTest::addColumn<bool>("post");
    // The length of the feature's name, which sets the size of the POST: 1500 letters plus 24
    // bytes of JSON around them give 1524. The GET rows do not use it.
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<bool>("proxyInEnvironment");
    QTest::addColumn<Headers>("expected");

    const Headers get{{"host", ""}, {"accept", "*/*"}, {"accept-encoding", "gzip, deflate"}};
    Headers post = get;
    post.insert("content-type", "application/json");
    post.insert("content-length", "");
    QTest::newRow("GET") << false << 0 << false << get;
    QTest::newRow("POST") << true << 1 << false << post;
    // No "Expect: 100-continue", which would wait for the relay's word before the body.
    QTest::newRow("POST of 1.5 KB") << true << 1500 << false << post;
    // The relay is reached directly, whatever the environment says.
    QTest::newRow("GET, proxy in the environment") << false << 0 << true << get;
    QTest::newRow("POST, proxy in the environment") << true << 1 << true << post;
}

void UserActionsTest::wireHeaders()
{
    using Headers = QMap<QByteArray, QByteArray>;
    QFETCH(bool, post);
    QFETCH(int, nameLength);
    QFETCH(bool, proxyInEnvironment);
    // The alias is needed because the macro would split the map's type at its comma.
    QFETCH(Headers, expected);

    ActionsFixture f;
    const QList<QByteArray> proxyVariables{"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    // An optional keeps "not set" apart from "set but empty", which qgetenv() alone does not tell,
    // so that each variable can be put back exactly as it was.
    QHash<QByteArray, std::optional<QByteArray>> saved;
    for (const QByteArray &name : proxyVariables) {
        saved.insert(name, qEnvironmentVariableIsSet(name.constData())
                               ? std::optional(qgetenv(name.constData()))
                               : std::nullopt);
        // Set after the fixture's start-up loads, just ahead of the request under test. A client
        // that obeyed these variables would connect there instead of straight to the relay.
        if (proxyInEnvironment)
            qputenv(name.constData(), "http://127.0.0.1:9");
    }
    // Runs on early returns from failed checks too. Declared after the fixture, it restores the
    // environment before the fixture's destructor waits for the follow-ups.
    const auto restore = qScopeGuard([&] {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    });

    if (post)
        f.vm->setFeature(QString(nameLength, u'n'), true);
    else
        f.vm->loadStats();
    QTRY_COMPARE(f.relay.requests().size(), 1);
    const RecordedRequest request = f.relay.requests().first();
    QCOMPARE(request.method, post ? "POST" : "GET");
    Headers sent;
    for (const auto &[name, value] : request.headers)
        sent.insert(name.toLower(), value);
    // Map keys come sorted, so the order on the wire does not matter, but one header too many or
    // too few fails.
    QCOMPARE(sent.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!it.value().isEmpty())
            QCOMPARE(sent.value(it.key()), it.value());
    }
    // The expected map leaves this value open, as it depends on the row's name length; here it is
    // held against the body that arrived.
    if (post)
        QCOMPARE(sent.value("content-length").toInt(), request.body.size());
}

void UserActionsTest::unreachableRelayKeepsLocalChangesAndReReads()
{
    QTest::qWait(600); // follow-ups of earlier tests
    RequestLog log;
    // Not the fixture, whose constructor waits for answers. Clearing the log next drops the loads
    // that creating the model sends.
    const RelayViewModel::Ptr vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    log.clear();
    vm->selectRoute(makeRoute("NL", "x", "Amsterdam"));
    vm->setShare(true);
    vm->setEbalka(true);
    vm->setFeature("f", true);
    vm->runAdminAction("kill_by_id", "wg0");
    QTRY_COMPARE(log.matching("GET", "/stats").size(), 1);
    // One re-read for the route and one for the feature; sharing and ebalka add none. The admin
    // action accounts for the single /stats above.
    QTRY_COMPARE(log.matching("GET", "/me/profile").size(), 2);
    // With no answer to bring another choice, the local one stands: a failed re-read must not
    // reset it.
    QCOMPARE(vm->currentCode(), u"NL");
    QCOMPARE(vm->currentProvider(), u"x");
    QVERIFY(vm->isShared() && vm->isEbalka());
}

// No GUI application is needed, but the event loop is, for timers and for signals from the
// client's thread.
QTEST_GUILESS_MAIN(UserActionsTest)
#include "tst_user_actions.moc"
