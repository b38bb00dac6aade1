// The model's life: construction, the 3-second poll, teardown, and how the
// transport behaves when the relay misbehaves.

#include "state/relay_view_model.h"
#include "support/fake_relay.h"
#include "support/request_log.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <thread>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Waits that must span a firing are built from the model's own interval, so they follow when it
// changes. The fixed timeouts of 7000 and 7500 ms below do not, and must stay longer than the
// ticks they wait for.
constexpr auto kTick = milliseconds(RelayViewModel::kTickIntervalMs);
// Scheduling slack allowed on top of a nominal delay.
constexpr auto kMargin = 400ms;

const QByteArray kProfile = R"({"user":"ana","current":"de-1","provider":"p"})";
// One server and 60 seconds of uptime: the tests below expect totalServers() to be 1 and the label
// to read "0h 1m".
const QByteArray kStats = R"({"uptime":60,"servers":{"wg0":{"connected":1}}})";

} // namespace

class LifecycleTest : public QObject
{
    Q_OBJECT

private slots:
    void constructionIssuesThreeLoads();
    void tickPollsOnlyOnTheStatsTab();
    void hangingRelayStillGetsAPollEveryTick();
    void hungPollsDoNotHoldBackLaterRequests();
    void refusedAndHangingRelaysLeaveTheState();
    void handlersRunOnTheMainThread();
    void responseAfterTheModelIsGoneIsDropped();
    void releaseOnAnotherThreadTearsDownOnTheMainThread();
    void sameValueAssignmentStillEmits();
    void invalidBaseUrlSendsNothing();
};

void LifecycleTest::constructionIssuesThreeLoads()
{
    FakeRelay relay;
    RequestLog log;
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());

    // No event loop has run since create(), so all three requests must be issued inside it, and in
    // this order.
    QCOMPARE(log.lines(), (QStringList{"GET /me/profile", "GET /routes", "GET /stats"}));
    // Before any answer: the initial state.
    QCOMPARE(vm->activeTab(), 0);
    QCOMPARE(vm->userLabel(), u"...");
    QCOMPARE(vm->statsLabel(), u"--");
    QCOMPARE(vm->currentCode(), QString());
    QVERIFY(vm->routes().isEmpty() && vm->serverList().isEmpty() && vm->features().isEmpty());
    QVERIFY(!vm->isShared() && !vm->isEbalka());
    QCOMPARE(vm->totalServers(), 0);

    // The relay sees requests later than the log does, and they may arrive in another order, so
    // the paths are compared as a set.
    QTRY_COMPARE(relay.requests().size(), 3);
    QSet<QString> arrived;
    for (const RecordedRequest &request : relay.requests()) {
        QCOMPARE(request.method, "GET");
        QVERIFY(request.body.isEmpty());
        arrived.insert(request.path);
    }
    QCOMPARE(arrived, (QSet<QString>{"/me/profile", "/routes", "/stats"}));
}

void LifecycleTest::tickPollsOnlyOnTheStatsTab()
{
    FakeRelay relay;
    relay.respondGet("/stats", kStats);
    RequestLog log;
    const auto created = steady_clock::now();
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    vm->setActiveTab(2);

    // The first firing, on Features, sends nothing.
    QTest::qWait(int(duration_cast<milliseconds>(kTick + 300ms).count()));
    // This one is the load from construction. With the three entries below it shows that the
    // firing at 3 s added nothing.
    QCOMPARE(log.matching("GET", "/stats").size(), 1);
    QCOMPARE(log.entries().size(), 3);

    // On Stats, the next firing polls, and every one after it, a tick apart.
    vm->setActiveTab(1);
    // Three is the load from construction plus two polls. The wait starts about 3.3 s after
    // creation and the polls are due at 6 s and 9 s, so 7 s is enough.
    QTRY_COMPARE_WITH_TIMEOUT(log.matching("GET", "/stats").size(), 3, 7000);
    const auto polls = log.matching("GET", "/stats");
    // Index 0 is the load from construction, so index 1 is the second firing. A load sent by the
    // tab switch itself would come at about 3.3 s and fail this bound.
    QVERIFY(polls.at(1).issued - created >= 2 * kTick);
    QVERIFY(polls.at(1).issued - created < 2 * kTick + kMargin);
    // With a 3 s tick the gap may be 2980 to 3400 ms; the 20 ms allow for a timer that fires
    // slightly early.
    QVERIFY(polls.at(2).issued - polls.at(1).issued >= kTick - 20ms);
    QVERIFY(polls.at(2).issued - polls.at(1).issued < kTick + kMargin);
    QTRY_COMPARE(relay.count("GET", "/stats"), 3);

    vm->setActiveTab(0);
    QTest::qWait(int(duration_cast<milliseconds>(kTick + 200ms).count()));
    QCOMPARE(log.matching("GET", "/stats").size(), 3);
}

void LifecycleTest::hangingRelayStillGetsAPollEveryTick()
{
    FakeRelay relay;
    relay.hang("GET", "/stats");
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    vm->setActiveTab(1);
    // One load from construction and polls at 3 s and 6 s. None is answered, so a model that
    // waited for a reply before polling again would stop at one.
    QTRY_COMPARE_WITH_TIMEOUT(relay.count("GET", "/stats"), 3, 7500);
    QCOMPARE(vm->statsLabel(), u"--");
}

void LifecycleTest::hungPollsDoNotHoldBackLaterRequests()
{
    FakeRelay relay;
    relay.hang("GET", "/stats");
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    // The tab stays 0, so no tick adds to the count: eight loads here and one from construction
    // make nine. A client that capped its open connections below nine would hold some back and
    // fail.
    for (int i = 0; i < 8; ++i)
        vm->loadStats();
    QTRY_COMPARE(relay.count("GET", "/stats"), 9);

    const auto sent = steady_clock::now();
    vm->setShare(true);
    QTRY_COMPARE_WITH_TIMEOUT(relay.count("POST", "/me/profile"), 1, 2000);
    // The relay's own arrival time is compared, because the wait above accepts up to 2 s and would
    // let a request through that had queued behind the hung ones.
    QVERIFY(relay.requests("POST", "/me/profile").first().arrival - sent < kMargin);

    vm->loadProfile();
    QTRY_COMPARE_WITH_TIMEOUT(relay.count("GET", "/me/profile"), 2, 2000);
}

void LifecycleTest::refusedAndHangingRelaysLeaveTheState()
{
    {
        const RelayViewModel::Ptr vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
        // Attached before the event loop runs, so failures of the loads from construction are
        // counted as well as those of refreshAll().
        QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
        vm->refreshAll();
        QTest::qWait(500);
        QCOMPARE(willChange.count(), 0);
        QCOMPARE(vm->userLabel(), u"...");
    }
    {
        FakeRelay relay;
        relay.respondGet("/me/profile", kProfile);
        relay.respondGet("/stats", kStats);
        relay.respondGet("/routes", R"(["de"])");
        const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
        // All three answers must be in before the relay starts to hang; a late one would emit
        // objectWillChange and spoil the count of zero.
        QTRY_COMPARE(vm->userLabel(), u"ana");
        QTRY_COMPARE(vm->routes().size(), 1);
        QTRY_COMPARE(vm->statsLabel(), u"0h 1m");

        relay.hang("GET", "/me/profile");
        relay.hang("GET", "/routes");
        relay.hang("GET", "/stats");
        QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
        vm->refreshAll();
        // Three loads from construction and three from the refresh: the hanging requests have
        // really reached the relay before silence is checked.
        QTRY_COMPARE(relay.requests().size(), 6);
        QTest::qWait(200);
        QCOMPARE(willChange.count(), 0);
    }
}

void LifecycleTest::handlersRunOnTheMainThread()
{
    FakeRelay relay;
    relay.respondGet("/me/profile", kProfile);
    relay.respondGet("/routes", R"(["de"])");
    relay.respondGet("/stats", kStats);
    QList<QThread *> threads;
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    // A direct connection runs the lambda in the emitting thread. A queued one would run it in
    // this object's thread and hide a wrong emitter.
    connect(
        vm.get(), &RelayViewModel::objectWillChange, this,
        [&threads] { threads.append(QThread::currentThread()); }, Qt::DirectConnection);
    QTRY_VERIFY(vm->userLabel() == u"ana" && vm->routes().size() == 1 && vm->totalServers() == 1);
    QVERIFY(!threads.isEmpty());
    for (QThread *thread : threads)
        QCOMPARE(thread, QCoreApplication::instance()->thread());
}

void LifecycleTest::responseAfterTheModelIsGoneIsDropped()
{
    FakeRelay relay;
    relay.hang("GET", "/me/profile");
    relay.hang("GET", "/routes");
    relay.hang("GET", "/stats");
    RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QPointer<RelayViewModel> watch(vm.get());
    // The requests must be waiting at the relay before the model goes, or there would be nothing
    // to answer late.
    QTRY_COMPARE(relay.requests().size(), 3);
    vm.reset();
    // Checked with no event loop in between: dropping the last reference on the main thread
    // destroys the model at once.
    QVERIFY(watch.isNull());

    relay.answerUnanswered(200, R"({"user":"late","servers":{},"a":"b"})");
    QTest::qWait(300); // let the late answers reach the client and be dropped
    QVERIFY(watch.isNull());
}

void LifecycleTest::releaseOnAnotherThreadTearsDownOnTheMainThread()
{
    FakeRelay relay;
    RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    // On the Stats tab a surviving timer would poll, which is what the last check looks for.
    vm->setActiveTab(1);
    QTRY_COMPARE(relay.requests().size(), 3);
    QThread *destroyedOn = nullptr;
    connect(
        vm.get(), &QObject::destroyed, this,
        [&destroyedOn] { destroyedOn = QThread::currentThread(); }, Qt::DirectConnection);

    // The move makes the lambda the sole owner, so the reset on the other thread drops the last
    // reference. The lambda is mutable because reset() changes its capture.
    std::thread([last = std::move(vm)]() mutable { last.reset(); }).join();
    // The wait runs the main event loop, which a deletion handed over from the other thread needs.
    QTRY_VERIFY(destroyedOn != nullptr);
    QCOMPARE(destroyedOn, QCoreApplication::instance()->thread());

    // No tick after teardown.
    QTest::qWait(100);
    relay.clearRequests();
    QTest::qWait(int(duration_cast<milliseconds>(kTick + 300ms).count()));
    QCOMPARE(relay.count("GET", "/stats"), 0);
}

void LifecycleTest::sameValueAssignmentStillEmits()
{
    const RelayViewModel::Ptr vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());
    QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
    QSignalSpy tabChanged(vm.get(), &RelayViewModel::activeTabChanged);
    // The tab is already 0, so a setter that returned early on an equal value would leave both
    // counts at 0.
    vm->setActiveTab(0);
    QCOMPARE(willChange.count(), 1);
    QCOMPARE(tabChanged.count(), 1);
}

void LifecycleTest::invalidBaseUrlSendsNothing()
{
    RequestLog log;
    // Port out of range: base URL plus path does not parse.
    const RelayViewModel::Ptr vm = RelayViewModel::create(QStringLiteral("http://127.0.0.1:99999"));
    vm->setActiveTab(1);
    // The route's second field, "DE", becomes the current code, not the first, "DEpx".
    vm->selectRoute(Route{"DEpx", "DE", "p", "x", ""});
    vm->setShare(true);
    vm->setEbalka(true);
    vm->setFeature("f", true);
    vm->runAdminAction("kill_by_id", "wg0");
    vm->refreshAll();

    // The local changes still happen; nothing is handed to the client, follow-ups included.
    QCOMPARE(vm->currentCode(), u"DE");
    QCOMPARE(vm->currentProvider(), u"p");
    QVERIFY(vm->isShared() && vm->isEbalka());
    // Long enough for delayed follow-ups, but shorter than a tick, so no poll falls within it.
    QTest::qWait(700);
    QVERIFY2(log.entries().isEmpty(), qPrintable(log.lines().join(", ")));
}

QTEST_GUILESS_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
