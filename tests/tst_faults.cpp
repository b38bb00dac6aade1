// A relay that misbehaves: broken transport, bodies that cannot be read, data
// that is valid but unusual, and answers that churn on every poll. Whatever
// happens, the app keeps running, and the next good answer is applied as usual.

#include "api/readers.h"
#include "api/routes.h"
#include "api/text.h"
#include "display/card_texts.h"
#include "state/relay_view_model.h"
#include "state/route_list_model.h"
#include "state/server_list_model.h"
#include "support/fake_relay.h"
#include "support/misbehaving_relay.h"
#include "support/request_log.h"
#include "support/sanitizers.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <malloc.h>
#include <zlib.h>

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Body = MisbehavingRelay::Body;

namespace {

const QString kProfile = u"/me/profile"_s;
const QString kRoutes = u"/routes"_s;
const QString kStats = u"/stats"_s;

// Two good states, told apart in every loader's output.
const QByteArray kProfileBefore = R"({"user":"before"})";
const QByteArray kRoutesBefore = R"(["before"])";
const QByteArray kStatsBefore = R"({"uptime":60})";
const QByteArray kProfileAfter = R"({"user":"after"})";
const QByteArray kRoutesAfter = R"(["after"])";
const QByteArray kStatsAfter = R"({"uptime":120})";

QStringList routeIds(const RelayViewModel &vm)
{
    QStringList ids;
    for (const Route &route : vm.routes())
        ids.append(route.id);
    return ids;
}

void answerAll(MisbehavingRelay &relay, const Body &profile, const Body &routes, const Body &stats)
{
    relay.answer(kProfile, profile);
    relay.answer(kRoutes, routes);
    relay.answer(kStats, stats);
}

// True once every GET issued since `log` started has ended, and so once the
// apply step of each answered one has run.
bool settled(const RequestLog &log, const QString &baseUrl)
{
    for (const QString &path : {kProfile, kRoutes, kStats}) {
        if (log.finished("GET", QUrl(baseUrl + path)).size() < log.matching("GET", path).size())
            return false;
    }
    return true;
}

bool anyAnswered(const RequestLog &log, const QString &baseUrl)
{
    for (const QString &path : {kProfile, kRoutes, kStats}) {
        for (const RequestLog::Finish &f : log.finished("GET", QUrl(baseUrl + path))) {
            if (f.answered)
                return true;
        }
    }
    return false;
}

// A figure of /proc/self/status, in KiB.
qint64 statusKiB(QByteArrayView field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Private memory the process still uses, rather than what the allocator keeps
// for reuse: see keepNoFreedMemory().
qint64 livePrivateKiB()
{
    malloc_trim(0);
    return statusKiB("RssAnon:");
}

// Makes the allocator give freed memory back at once. By default glibc raises
// its thresholds after a large block is freed and then keeps up to twice that
// much of the top of each thread's heap, which malloc_trim() leaves alone.
void keepNoFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

enum class Transport
{
    Refused,
    SilentThenClosed,
    ClosedUnanswered,
    CutOffMidBody,
    CutOffMidChunk,
    ResetUnanswered,
    ResetMidBody,
};

} // namespace

Q_DECLARE_METATYPE(Transport)

class FaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void transportFaultsChangeNothing_data();
    void transportFaultsChangeNothing();
    void silentRelayIsStillPolled();
    void slowAnswerIsAppliedOnceComplete();
    void unreadableBodies_data();
    void unreadableBodies();
    void hugeBodiesKeepMemoryBounded();
    void bodiesReceivedTogetherShareOneBound();
    void unusualTextsAreKeptVerbatim_data();
    void unusualTextsAreKeptVerbatim();
    void churnChangesOnlyTheRowsThatDiffer();
    void randomChurnKeepsEachRowItsIdentity();

    // Hostile relays: bounded requests, and the user's changes in order.
    void hostileRelayIsSurvived_data();
    void hostileRelayIsSurvived();
    void sessionCookieServesEveryConnection();
    void reorderingRelayAppliesTheLastToggle();
    void heldPostsStillLeaveInOrder();
};

void FaultsTest::transportFaultsChangeNothing_data()
{
    QTest::addColumn<Transport>("fault");
    QTest::newRow("connection refused") << Transport::Refused;
    QTest::newRow("accepted, never answered, then closed") << Transport::SilentThenClosed;
    QTest::newRow("closed without an answer") << Transport::ClosedUnanswered;
    QTest::newRow("cut off in the body") << Transport::CutOffMidBody;
    QTest::newRow("cut off inside a chunk") << Transport::CutOffMidChunk;
    QTest::newRow("reset before the answer") << Transport::ResetUnanswered;
    QTest::newRow("reset in the body") << Transport::ResetMidBody;
}

void FaultsTest::transportFaultsChangeNothing()
{
    QFETCH(Transport, fault);
    RequestLog log;

    // A refused relay comes up later on the same port; the others start good.
    const QString refusing = FakeRelay::refusingBaseUrl();
    std::optional<MisbehavingRelay> relay;
    RelayViewModel::Ptr vm;
    if (fault == Transport::Refused) {
        vm = RelayViewModel::create(refusing);
    } else {
        relay.emplace();
        answerAll(*relay, kProfileBefore, kRoutesBefore, kStatsBefore);
        vm = RelayViewModel::create(relay->baseUrl());
        QTRY_VERIFY(settled(log, vm->baseURL()));
        QCOMPARE(vm->userLabel(), u"before");
        log.clear();
    }
    QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);

    // What arrives before the fault is a complete document in its own right, so
    // taking a cut-off body for an answer would show.
    const QList<std::pair<QString, QByteArray>> cut = {
        {kProfile, R"({"user":"cut"})"}, {kRoutes, R"(["cut"])"}, {kStats, R"({"uptime":7200})"}};
    for (const auto &[path, json] : cut) {
        const Body padded(json, " ", 4096, {});
        switch (fault) {
        case Transport::Refused:
            break;
        case Transport::SilentThenClosed:
            relay->silent(path);
            break;
        case Transport::ClosedUnanswered:
            relay->closeUnanswered(path);
            break;
        case Transport::CutOffMidBody:
            relay->cutOff(path, padded, json.size());
            break;
        case Transport::CutOffMidChunk:
            relay->cutOffChunked(path, json + QByteArray(4096, ' '), json.size() + 8);
            break;
        case Transport::ResetUnanswered:
            relay->resetUnanswered(path);
            break;
        case Transport::ResetMidBody:
            relay->reset(path, padded, json.size());
            break;
        }
    }
    if (fault != Transport::Refused)
        vm->refreshAll();

    if (fault == Transport::SilentThenClosed) {
        QTRY_VERIFY(relay->count(kProfile) == 2 && relay->count(kRoutes) == 2 &&
                    relay->count(kStats) == 2);
        QVERIFY(!settled(log, vm->baseURL()));
        // Once closed, a retried request meets a relay that closes at once.
        for (const QString &path : {kProfile, kRoutes, kStats})
            relay->closeUnanswered(path);
        relay->closeAll();
    }
    QTRY_VERIFY_WITH_TIMEOUT(settled(log, vm->baseURL()), 10000);
    QVERIFY(!anyAnswered(log, vm->baseURL()));
    QCOMPARE(willChange.count(), 0);

    // The next good answer is applied as usual.
    if (fault == Transport::Refused)
        relay.emplace(quint16(QUrl(refusing).port()));
    answerAll(*relay, kProfileAfter, kRoutesAfter, kStatsAfter);
    vm->refreshAll();
    QTRY_COMPARE(vm->userLabel(), u"after");
    QTRY_COMPARE(routeIds(*vm), QStringList{u"AFTERafter"_s});
    QTRY_COMPARE(vm->statsLabel(), u"0h 2m");
}

void FaultsTest::silentRelayIsStillPolled()
{
    MisbehavingRelay relay;
    answerAll(relay, kProfileBefore, kRoutesBefore, kStatsBefore);
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_COMPARE(vm->statsLabel(), u"0h 1m");

    relay.silent(kStats);
    QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
    const int before = relay.count(kStats);
    vm->loadStats();
    QTRY_COMPARE(relay.count(kStats), before + 1);
    // The next tick asks again; the silent request is not given up.
    vm->setActiveTab(1);
    QTRY_COMPARE_WITH_TIMEOUT(relay.count(kStats), before + 2,
                              RelayViewModel::kTickIntervalMs + 1000);
    QCOMPARE(relay.openConnections(), 2);
    QCOMPARE(willChange.count(), 1); // the tab, nothing else

    relay.answer(kStats, kStatsAfter);
    QTRY_COMPARE_WITH_TIMEOUT(vm->statsLabel(), u"0h 2m", RelayViewModel::kTickIntervalMs + 1000);
}

void FaultsTest::slowAnswerIsAppliedOnceComplete()
{
    MisbehavingRelay relay;
    answerAll(relay, kProfileBefore, kRoutesBefore, kStatsBefore);
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_COMPARE(vm->statsLabel(), u"0h 1m");
    vm->setActiveTab(1);

    // One byte a second: well within the 60 s allowed without progress.
    const QByteArray body = kStatsAfter;
    constexpr auto kInterval = 1s;
    relay.trickle(kStats, body, kInterval);
    QSignalSpy willChange(vm.get(), &RelayViewModel::objectWillChange);
    const int polled = relay.count(kStats);
    const auto start = steady_clock::now();
    vm->loadStats();

    QTRY_COMPARE_WITH_TIMEOUT(vm->statsLabel(), u"0h 2m", 60000);
    const auto took = steady_clock::now() - start;
    QVERIFY2(took >= body.size() * kInterval - 500ms,
             qPrintable(u"applied after %1 ms"_s.arg(duration_cast<milliseconds>(took).count())));
    QCOMPARE(willChange.count(), 1);
    // Meanwhile the poll went on, a request every tick.
    const auto ticks = took / milliseconds(RelayViewModel::kTickIntervalMs);
    QVERIFY(relay.count(kStats) - polled >= ticks);
}

void FaultsTest::unreadableBodies_data()
{
    // One body for all three endpoints; a column each for what then shows.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("userLabel");
    QTest::addColumn<QString>("statsLabel");
    QTest::addColumn<QStringList>("routes");

    const auto nested = [](const QByteArray &open, const QByteArray &inner, const QByteArray &close,
                           int depth) {
        return open.repeated(depth) + inner + close.repeated(depth);
    };
    const QString unchangedUser = u"before"_s, unchangedStats = u"0h 1m"_s;
    const QStringList noRoutes;

    QTest::newRow("100,000 nested arrays inside")
        << QByteArray(R"({"user":"deep","uptime":7200,"x":)" + nested("[", "", "]", 100000) + "}")
        << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("100,000 nested objects")
        << nested(R"({"a":)", "1", "}", 100000) << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("100,000 nested arrays at the top")
        << nested("[", "", "]", 100000) << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("1,000 levels is still read")
        << QByteArray(R"({"user":"deep","uptime":7200,"x":)" + nested("[", "", "]", 1000) + "}")
        << u"deep"_s << u"2h 0m"_s << QStringList{u"USERdeep"_s};

    QTest::newRow("stray continuation byte")
        << QByteArray("{\"user\":\"a\x80z\"}") << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("overlong encoding")
        << QByteArray("{\"user\":\"\xC0\xAF\"}") << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("encoded surrogate")
        << QByteArray("{\"user\":\"\xED\xA0\x80\"}") << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("beyond U+10FFFF") << QByteArray("{\"user\":\"\xF4\x90\x80\x80\"}")
                                     << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("truncated sequence")
        << QByteArray("{\"user\":\"\xE2\x82\"}") << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("invalid UTF-8 in an ignored member")
        << QByteArray("{\"user\":\"ok\",\"x\":\"\xFF\"}") << unchangedUser << unchangedStats
        << noRoutes;
    QTest::newRow("invalid UTF-8 in a member name") << QByteArray("{\"\xFF\":1,\"user\":\"ok\"}")
                                                    << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("escaped lone surrogate")
        << QByteArray(R"({"user":"\ud800"})") << unchangedUser << unchangedStats << noRoutes;

    QTest::newRow("number above the double range") << QByteArray(R"({"user":"n","uptime":1e400})")
                                                   << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("number below the double range") << QByteArray(R"({"user":"n","uptime":-1e400})")
                                                   << unchangedUser << unchangedStats << noRoutes;
    QTest::newRow("400-digit integer")
        << QByteArray(R"({"user":"n","uptime":)" + QByteArray(400, '9') + "}") << unchangedUser
        << unchangedStats << noRoutes;
    QTest::newRow("traffic above the double range")
        << QByteArray(R"({"user":"n","servers":{"a":{"traffic":[1e309]}}})") << unchangedUser
        << unchangedStats << noRoutes;
    // Valid JSON, but no signed 64-bit count: only the statistics fail.
    QTest::newRow("connected of 2^63")
        << QByteArray(R"({"user":"n","servers":{"a":{"connected":9223372036854775808}}})") << u"n"_s
        << unchangedStats << QStringList{u"SERVERSSERVERSSERVERS"_s, u"USERn"_s};
    QTest::newRow("connected of 1e19")
        << QByteArray(R"({"user":"n","servers":{"a":{"connected":1e19}}})") << u"n"_s
        << unchangedStats << QStringList{u"SERVERSSERVERSSERVERS"_s, u"USERn"_s};
    // Beyond 64 bits a number is still a number, but no integer in range.
    QTest::newRow("integer beyond 64 bits")
        << QByteArray(R"({"user":"n","servers":{"a":{"connected":18446744073709551616}}})")
        << u"n"_s << unchangedStats << QStringList{u"SERVERSSERVERSSERVERS"_s, u"USERn"_s};
    QTest::newRow("uptime that underflows to zero")
        << QByteArray(R"({"user":"n","uptime":1e-400})") << u"n"_s << u"0h 0m"_s
        << QStringList{u"USERn"_s};
}

void FaultsTest::unreadableBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, userLabel);
    QFETCH(QString, statsLabel);
    QFETCH(QStringList, routes);

    MisbehavingRelay relay;
    RequestLog log;
    answerAll(relay, kProfileBefore, kRoutesBefore, kStatsBefore);
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_VERIFY(settled(log, vm->baseURL()));

    answerAll(relay, body, body, body);
    vm->refreshAll();
    QTRY_VERIFY(settled(log, vm->baseURL()));
    QCOMPARE(vm->userLabel(), userLabel);
    QCOMPARE(vm->statsLabel(), statsLabel);
    QCOMPARE(routeIds(*vm), routes);

    answerAll(relay, kProfileAfter, kRoutesAfter, kStatsAfter);
    vm->refreshAll();
    QTRY_COMPARE(vm->userLabel(), u"after");
    QTRY_COMPARE(routeIds(*vm), QStringList{u"AFTERafter"_s});
    QTRY_COMPARE(vm->statsLabel(), u"0h 2m");
}

void FaultsTest::hugeBodiesKeepMemoryBounded()
{
    // Within the body limit, three quarters of it each: a profile that fails on
    // its last member, statistics with about 860,000 servers and a bad last one,
    // and routes whose last string never ends.
    constexpr qint64 kSize = HttpClient::kMaxBodyBytes * 3 / 4;
    const QByteArray server = R"("s":{"connected":1,"country":")" + QByteArray(200, 'x') + R"("},)";
    const Body profile(R"({"user":"huge","pad":")", "x", kSize, R"(","ebalka":1})");
    const Body stats(R"({"uptime":7200,"servers":{)", server, kSize / server.size(),
                     R"("z":{"connected":"1"}}})");
    const Body routes(R"(["huge","x)", "x", kSize, {});

    MisbehavingRelay relay;
    RequestLog log;
    answerAll(relay, kProfileBefore, kRoutesBefore, kStatsBefore);
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_VERIFY(settled(log, vm->baseURL()));

    keepNoFreedMemory();
    // Rounds are repeated to compare memory between them, which the sanitizer
    // build cannot do (see below); there one round is what it checks.
    const int rounds = kUnderAddressSanitizer ? 1 : 3;
    QList<qint64> liveKiB;
    for (int round = 0; round < rounds; ++round) {
        answerAll(relay, profile, routes, stats);
        // One after another: bodies received at once share one bound, which
        // three of these would pass (see the next test).
        for (void (RelayViewModel::*load)() :
             {&RelayViewModel::loadProfile, &RelayViewModel::loadRoutes,
              &RelayViewModel::loadStats}) {
            (vm.get()->*load)();
            QTRY_VERIFY_WITH_TIMEOUT(settled(log, vm->baseURL()), 100000);
        }
        QCOMPARE(vm->userLabel(), round == 0 ? u"before"_s : u"after"_s);
        QCOMPARE(vm->statsLabel(), round == 0 ? u"0h 1m"_s : u"0h 2m"_s);
        QVERIFY(vm->routes().isEmpty());

        answerAll(relay, kProfileAfter, kRoutesAfter, kStatsAfter);
        vm->refreshAll();
        QTRY_VERIFY(settled(log, vm->baseURL()));
        QCOMPARE(vm->userLabel(), u"after");
        QCOMPARE(routeIds(*vm), QStringList{u"AFTERafter"_s});
        liveKiB.append(livePrivateKiB());
    }
    QStringList figures;
    for (qint64 kib : std::as_const(liveKiB))
        figures.append(QString::number(kib));
    qInfo("private memory in use after each round: %s KiB; peak resident: %lld KiB",
          qPrintable(figures.join(u", ")), statusKiB("VmHWM:"));
    // The sanitizer's allocator keeps freed memory in quarantine on purpose;
    // there its leak check stands in for this one.
    if (kUnderAddressSanitizer)
        return;
    // Nothing of a body is kept once it has been handled.
    QVERIFY2(liveKiB.last() - liveKiB.first() < (kSize / 1024) / 4, "memory grows with each body");
}

void FaultsTest::bodiesReceivedTogetherShareOneBound()
{
    // A whole answer of three quarters of the body limit, and three endless
    // bodies begun after it, each let in up to the limit on its own: held
    // together they would take several times the limit.
    MisbehavingRelay relay;
    const Body big(R"({"pad":")", "x", HttpClient::kMaxBodyBytes * 3 / 4, R"("})");
    const qint64 bigSize = big.size();
    relay.answer(kProfile, big);
    relay.raw(kStats, {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(qint64(1) << 50) +
                           "\r\n\r\n",
                       Body(kStatsAfter, " ", qint64(1) << 50, {})});
    RequestLog log;
    keepNoFreedMemory();
    const qint64 before = statusKiB("VmRSS:");
    // Peak resident from here on: the earlier tests' peaks are forgotten.
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    const bool peakReset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
    clearRefs.close();

    std::atomic<qint64> bigReceived = -1;
    std::atomic<int> endlessAnswered = 0;
    HttpClient &client = HttpClient::shared();
    client.get(QUrl(relay.baseUrl() + kProfile),
               [&bigReceived](const QByteArray &body) { bigReceived = body.size(); });
    constexpr int kEndless = 3;
    for (int i = 0; i < kEndless; ++i)
        client.get(QUrl(relay.baseUrl() + kStats),
                   [&endlessAnswered](const QByteArray &) { ++endlessAnswered; });
    QTRY_VERIFY_WITH_TIMEOUT(log.finishedCount() == 1 + kEndless, 120000);
    // The body begun first gets through whole; the later ones make way for it.
    QCOMPARE(bigReceived.load(), bigSize);
    QCOMPARE(endlessAnswered.load(), 0);

    const qint64 peak = statusKiB("VmHWM:");
    qInfo("a body of %lld MiB and %d endless ones at once: peak resident %lld MiB, %lld MiB before",
          bigSize >> 20, kEndless, peak / 1024, before / 1024);
    if (kUnderAddressSanitizer || !peakReset)
        QSKIP("peak memory not comparable here (the sanitizer's quarantine, or no clear_refs)");
    // What is held together, twice over for the growth of the bodies' buffers.
    QVERIFY2(peak - before < 2 * HttpClient::kMaxBufferedBytes / 1024,
             qPrintable(u"%1 MiB at the peak"_s.arg((peak - before) / 1024)));
}

void FaultsTest::unusualTextsAreKeptVerbatim_data()
{
    // The text as a JSON string token, and the text it stands for.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");

    QTest::newRow("markup") << QByteArray(
                                   R"("<b>x</b><img src=\"http://127.0.0.1:9/p.png\">&amp;")")
                            << uR"(<b>x</b><img src="http://127.0.0.1:9/p.png">&amp;)"_s;
    QTest::newRow("right-to-left override")
        << QByteArray(R"("\u202Egnp.exe\u202C")") << u"\u202Egnp.exe\u202C"_s;
    QTest::newRow("right-to-left script")
        << QByteArray("\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 1\"") << u"\u05E9\u05DC\u05D5\u05DD 1"_s;
    // Not normalised: the decomposed form stays as it came.
    QTest::newRow("combining characters")
        << QByteArray(R"("e\u0301\u0302\u0327z")") << u"e\u0301\u0302\u0327z"_s;
    QTest::newRow("escaped NUL") << QByteArray(R"("a\u0000b")")
                                 << QStringView(u"a\0b", 3).toString();
    QTest::newRow("10,000 characters")
        << QByteArray('"' + QByteArray("ab\xC3\xA9").repeated(3333) + "z\"")
        << u"ab\u00e9"_s.repeated(3333) + u'z';
    QTest::newRow("emoji sequences")
        << QByteArray(
               R"("\ud83d\udc69\u200d\ud83d\udc69\u200d\ud83d\udc67 \ud83d\udc4d\ud83c\udffd \ud83c\udde9\ud83c\uddea 1\ufe0f\u20e3")")
        << u"\U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA 1\uFE0F\u20E3"_s;
    QTest::newRow("zero-width and byte order marks")
        << QByteArray(R"("\u200b\ufeff\u200d")") << u"\u200B\uFEFF\u200D"_s;
}

void FaultsTest::unusualTextsAreKeptVerbatim()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);

    FakeRelay relay;
    relay.respondGet(kProfile, R"({"user":)" + json + R"(,"provider":)" + json +
                                   R"(,"features":[{"name":)" + json + R"(,"desc":)" + json +
                                   R"(,"value":true}]})");
    relay.respondGet(kRoutes, R"([{"code":"de","name":)" + json + R"(,"provider":)" + json + "}]");
    relay.respondGet(kStats, R"({"uptime":60,"servers":{)" + json +
                                 R"(:{"connected":1,"country":"de","ping":[)" + json + "]}}}");
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());

    QTRY_COMPARE(vm->userLabel(), text);
    QCOMPARE(vm->currentProvider(), text);
    QCOMPARE(vm->features().size(), 1);
    QCOMPARE(vm->features().first().name, text);
    QCOMPARE(vm->features().first().desc, text);
    QTRY_COMPARE(vm->routes().size(), 1);
    QCOMPARE(vm->routes().first().name, text);
    QCOMPARE(vm->routes().first().provider, text);
    QCOMPARE(vm->routes().first().id, u"DE"_s + text + text);
    QTRY_COMPARE(vm->serverList().size(), 1);
    const ServerItem server = vm->serverList().first();
    QCOMPARE(server.id, text);
    const ServerCardTexts card = cardTexts(server);
    QCOMPARE(card.headerTitle, u"\U0001F1E9\U0001F1EA "_s + text);
    QCOMPARE(card.pingText, u"0.000 ms");

    // The name goes back to the relay exactly as it came.
    vm->setFeature(vm->features().first().name, false);
    QTRY_COMPARE(relay.count("POST", u"/me/feature"_s), 1);
    const QJsonObject sent =
        QJsonDocument::fromJson(relay.requests("POST", u"/me/feature"_s).first().body).object();
    QCOMPARE(sent.value(u"name"_s).toString(), text);
}

namespace {

// A /stats body of `count` servers with distinct user counts, so that the
// order of the list is fixed. `variant` 1 differs from 0 in exactly these
// rows: the ping of every hundredth server, one server gone, one new, and
// one that loses most of its users and moves far down.
QByteArray churnBody(int count, int variant)
{
    QJsonObject servers;
    for (int i = 0; i < count; ++i) {
        const QString id = u"s%1"_s.arg(i, 5, 10, QChar(u'0'));
        if (variant == 1 && i == count / 2 + 1)
            continue;
        qint64 users = 2 * qint64(count - i);
        if (variant == 1 && i == 2)
            users = 3;
        const QString ping = variant == 1 && i % 100 == 0 ? u"21"_s : u"20"_s;
        servers.insert(id, QJsonObject{{u"connected"_s, users},
                                       {u"ping"_s, QJsonArray{ping}},
                                       {u"country"_s, u"de"_s}});
    }
    if (variant == 1)
        servers.insert(u"new"_s, QJsonObject{{u"connected"_s, 1}});
    return QJsonDocument(QJsonObject{{u"uptime"_s, 60}, {u"servers"_s, servers}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

void FaultsTest::churnChangesOnlyTheRowsThatDiffer()
{
    constexpr int kServers = 10000;
    const QByteArray answers[2] = {churnBody(kServers, 0), churnBody(kServers, 1)};
    FakeRelay relay;
    relay.respondGet(kStats, answers[0]);
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    ServerListModel model(vm.get());
    QTRY_COMPARE(model.rowCount(), kServers);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy listChanged(vm.get(), &RelayViewModel::serverListChanged);

    for (int poll = 1; poll <= 6; ++poll) {
        for (QSignalSpy *spy : {&changed, &inserted, &removed, &moved, &reset, &layout})
            spy->clear();
        relay.respondGet(kStats, answers[poll % 2]);
        vm->loadStats();
        QTRY_COMPARE(listChanged.count(), poll);
        QCOMPARE(model.rows(), vm->serverList());

        int changedRows = 0;
        for (const QList<QVariant> &args : std::as_const(changed))
            changedRows += args.at(1).toModelIndex().row() - args.at(0).toModelIndex().row() + 1;
        // 100 pings and the server that moved; one row in, one out, one move.
        QCOMPARE(changedRows, kServers / 100 + 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(reset.count() + layout.count(), 0);
    }
}

namespace {

// Follows one list model through updates and checks each against the list it
// should now show: every row that stays keeps its place in the eyes of the
// views (its persistent index follows it), the n-th row of an identity takes
// over the n-th, only rows whose record differs are reported changed, and
// rows whose relative order stays are never moved.
template<typename Model, typename Item> class RowFollower
{
public:
    explicit RowFollower(Model &model)
        : m_model(model), m_tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest),
          m_changed(&model, &QAbstractItemModel::dataChanged),
          m_moved(&model, &QAbstractItemModel::rowsMoved),
          m_reset(&model, &QAbstractItemModel::modelReset)
    {}

    // Call before the update.
    void before()
    {
        m_old = m_model.rows();
        m_indexes.clear();
        for (int row = 0; row < m_model.rowCount(); ++row)
            m_indexes.append(QPersistentModelIndex(m_model.index(row)));
        m_changed.clear();
        m_moved.clear();
    }

    // Call after the update: the rule that was broken, or null.
    [[nodiscard]] const char *problemAfter(const QList<Item> &expected)
    {
        if (m_model.rows() != expected)
            return "the rows are not the list";
        if (!m_reset.isEmpty())
            return "the model was reset";

        // The k-th old row of an identity is now the k-th new row of it, if there is one.
        QHash<QString, int> seenOld, countNew;
        for (const Item &item : expected)
            ++countNew[nfc(Model::identity(item))];
        QList<int> survivorsInOldOrder;
        for (qsizetype i = 0; i < m_old.size(); ++i) {
            const QString key = nfc(Model::identity(m_old.at(i)));
            const int occurrence = seenOld[key]++;
            const QPersistentModelIndex &index = m_indexes.at(i);
            if (occurrence >= countNew.value(key)) {
                if (index.isValid())
                    return "a row that left is still there";
                continue;
            }
            if (!index.isValid())
                return "a row that stayed was removed";
            int before = 0;
            for (int row = 0; row < index.row(); ++row)
                before += nfc(Model::identity(expected.at(row))) == key;
            if (before != occurrence)
                return "a row took over another row of its identity";
            const bool differs = !(m_old.at(i) == expected.at(index.row()));
            if (differs != reportedChanged(index.row()))
                return differs ? "a changed row was not reported" : "an equal row was reported";
            survivorsInOldOrder.append(index.row());
        }
        if (std::is_sorted(survivorsInOldOrder.begin(), survivorsInOldOrder.end()) &&
            !m_moved.isEmpty())
            return "rows moved although their order stayed";
        return nullptr;
    }

private:
    bool reportedChanged(int row) const
    {
        return std::any_of(m_changed.begin(), m_changed.end(), [row](const QList<QVariant> &args) {
            return args.at(0).toModelIndex().row() <= row && row <= args.at(1).toModelIndex().row();
        });
    }

    Model &m_model;
    QAbstractItemModelTester m_tester;
    QSignalSpy m_changed, m_moved, m_reset;
    QList<Item> m_old;
    QList<QPersistentModelIndex> m_indexes;
};

} // namespace

void FaultsTest::randomChurnKeepsEachRowItsIdentity()
{
    // A fixed seed, so that a failure can be replayed.
    QRandomGenerator random(20240611);
    const RelayViewModel::Ptr vm = RelayViewModel::create(FakeRelay::refusingBaseUrl());

    // Routes may repeat an identity: drawn from few names, in any order.
    RouteListModel routes(vm.get());
    RowFollower<RouteListModel, Route> routeRows(routes);
    for (int update = 0; update < 400; ++update) {
        QList<Route> next;
        const int size = random.bounded(12);
        for (int i = 0; i < size; ++i) {
            const int name = random.bounded(6);
            next.append(makeRoute(u"C%1"_s.arg(name), {}, u"n%1"_s.arg(name)));
        }
        // One in three keeps the order of the last list and only drops or adds rows.
        if (update % 3 == 0) {
            next = vm->routes();
            for (int n = random.bounded(3); n > 0 && !next.isEmpty(); --n)
                next.removeAt(random.bounded(int(next.size())));
            for (int n = random.bounded(3); n > 0; --n)
                next.insert(random.bounded(int(next.size()) + 1),
                            makeRoute(u"N%1"_s.arg(update), {}, u"new"_s));
        }
        routeRows.before();
        vm->applyRoutes(next);
        const char *problem = routeRows.problemAfter(vm->routes());
        QVERIFY2(!problem, qPrintable(u"routes update %1: %2"_s.arg(update).arg(problem)));
    }

    // Servers have one row per id, and records that change under the same id.
    ServerListModel servers(vm.get());
    RowFollower<ServerListModel, ServerItem> serverRows(servers);
    for (int update = 0; update < 400; ++update) {
        QJsonObject body;
        for (int id = 0; id < 15; ++id) {
            if (random.bounded(4) == 0)
                continue;
            body.insert(u"s%1"_s.arg(id),
                        QJsonObject{{u"connected"_s, random.bounded(4)},
                                    {u"ping"_s, QJsonArray{QString::number(random.bounded(2))}}});
        }
        const QByteArray json =
            QJsonDocument(QJsonObject{{u"servers"_s, body}}).toJson(QJsonDocument::Compact);
        serverRows.before();
        vm->applyStats(*readServerStats(json));
        const char *problem = serverRows.problemAfter(vm->serverList());
        QVERIFY2(!problem, qPrintable(u"stats update %1: %2"_s.arg(update).arg(problem)));
    }
}

// ---------------------------------------------------------------------------
// Hostile relays

namespace {

const QString kHang = u"/hang"_s;
const QString kShare = u"/me/profile"_s;

// Deadline of the requests sent while it lives: short, so that what only the
// deadline ends is seen ended within the test's time.
class ShortDeadline
{
public:
    explicit ShortDeadline(milliseconds deadline) : m_saved(HttpClient::shared().deadline())
    {
        HttpClient::shared().setDeadlineForTesting(deadline);
    }
    ~ShortDeadline() { HttpClient::shared().setDeadlineForTesting(m_saved); }

private:
    milliseconds m_saved;
};
constexpr auto kTestDeadline = 2s;

int entriesIn(const QString &dir)
{
    return int(QDir(dir)
                   .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                   .size());
}

// What the process holds: threads, open files, private memory in use.
struct Holdings
{
    int threads = 0;
    int fds = 0;
    qint64 liveKiB = 0;

    static Holdings now()
    {
        return {entriesIn(u"/proc/self/task"_s), entriesIn(u"/proc/self/fd"_s), livePrivateKiB()};
    }
};

// `text` gzip-compressed, then `spaces` more spaces, compressed as they are made.
QByteArray gzipped(const QByteArray &text, qint64 spaces = 0)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    const auto feed = [&](QByteArrayView in, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        stream.avail_in = uInt(in.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(text, Z_NO_FLUSH);
    const QByteArray block(1 << 20, ' ');
    for (qint64 left = spaces; left > 0; left -= block.size())
        feed(QByteArrayView(block).first(std::min<qint64>(left, block.size())), Z_NO_FLUSH);
    feed({}, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// Nanoseconds on the CPU of the process's threads named `name`.
qint64 threadCpuNs(const QString &name)
{
    qint64 ns = 0;
    const QString tasks = u"/proc/self/task"_s;
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + tid + u"/comm"_s);
        QFile schedstat(tasks + u'/' + tid + u"/schedstat"_s);
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8() &&
            schedstat.open(QIODevice::ReadOnly))
            ns += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return ns;
}

// A response head with `lines` (each ending in CRLF) that closes the connection.
QByteArray head(int status, const QByteArray &lines)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n" + lines +
           "Connection: close\r\n\r\n";
}

// The Cookie header of a request head, empty when there is none.
QByteArray cookieHeader(const QByteArray &head)
{
    for (const QByteArray &line : head.split('\n')) {
        if (line.startsWith("Cookie:"))
            return line.mid(7).trimmed();
    }
    return {};
}

// True once every request the log saw issued has ended.
bool allEnded(const RequestLog &log)
{
    // Requests issued before the log began may end while it records.
    return log.finishedCount() >= log.entries().size();
}

enum class Hostile
{
    EndlessChunkedBody,
    EndlessLengthBody,
    EndlessHeaderLine,
    EndlessStatusLine,
    EndlessHeaderStream,
    RedirectToHangingEndpoint,
    RedirectToHttpsOnPlainPort,
    GetRedirectedElsewhere302,
    GetRedirectedElsewhere307,
    GetRedirectedElsewhere308,
    PostRedirectedElsewhere307,
    PostRedirectedElsewhere308,
    RedirectLoop,
    CookieFlood,
    EarlyHintsThenAnswer,
    FailedDecompression,
    DecompressionBomb,
    UnprocessableWithBody,
    LiveGetWhileAnotherTimesOut,
    EndlessHeadsEveryPoll,
};

} // namespace

Q_DECLARE_METATYPE(Hostile)

void FaultsTest::hostileRelayIsSurvived_data()
{
    // Whether the relay's /stats answer is to be applied.
    QTest::addColumn<Hostile>("hostile");
    QTest::addColumn<bool>("applied");
    QTest::newRow("endless chunked body") << Hostile::EndlessChunkedBody << false;
    QTest::newRow("endless Content-Length body") << Hostile::EndlessLengthBody << false;
    QTest::newRow("endless header line") << Hostile::EndlessHeaderLine << false;
    QTest::newRow("endless status line") << Hostile::EndlessStatusLine << false;
    QTest::newRow("endless header stream") << Hostile::EndlessHeaderStream << false;
    QTest::newRow("redirect to a hanging endpoint") << Hostile::RedirectToHangingEndpoint << false;
    QTest::newRow("redirect to https on the plain port")
        << Hostile::RedirectToHttpsOnPlainPort << false;
    QTest::newRow("GET, 302 to another origin") << Hostile::GetRedirectedElsewhere302 << false;
    QTest::newRow("GET, 307 to another origin") << Hostile::GetRedirectedElsewhere307 << false;
    QTest::newRow("GET, 308 to another origin") << Hostile::GetRedirectedElsewhere308 << false;
    QTest::newRow("POST, 307 to another origin") << Hostile::PostRedirectedElsewhere307 << false;
    QTest::newRow("POST, 308 to another origin") << Hostile::PostRedirectedElsewhere308 << false;
    QTest::newRow("redirect loop") << Hostile::RedirectLoop << false;
    QTest::newRow("cookie flood") << Hostile::CookieFlood << true;
    QTest::newRow("103, then 200, then a request for another path")
        << Hostile::EarlyHintsThenAnswer << true;
    QTest::newRow("failed decompression") << Hostile::FailedDecompression << false;
    QTest::newRow("decompression bomb") << Hostile::DecompressionBomb << false;
    QTest::newRow("422 with a body") << Hostile::UnprocessableWithBody << true;
    QTest::newRow("a large GET arriving while another request times out")
        << Hostile::LiveGetWhileAnotherTimesOut << true;
    QTest::newRow("endless heads against every poll for a whole deadline")
        << Hostile::EndlessHeadsEveryPoll << false;
}

void FaultsTest::hostileRelayIsSurvived()
{
    QFETCH(Hostile, hostile);
    QFETCH(bool, applied);

    const ShortDeadline deadline(kTestDeadline);
    MisbehavingRelay relay;
    // Another origin, where a followed redirect would find an answer.
    MisbehavingRelay elsewhere;
    answerAll(elsewhere, kProfileAfter, kRoutesAfter, kStatsAfter);
    RequestLog log;
    answerAll(relay, kProfileBefore, kRoutesBefore, kStatsBefore);
    relay.silent(kHang);
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_VERIFY(settled(log, vm->baseURL()));
    QCOMPARE(vm->statsLabel(), u"0h 1m");
    // Made before the idle figures are taken, so that its memory counts as idle.
    const QByteArray bomb =
        hostile == Hostile::DecompressionBomb
            ? gzipped(kStatsAfter, HttpClient::kMaxBodyBytes + (qint64(16) << 20))
            : "";
    keepNoFreedMemory();
    const Holdings idle = Holdings::now();
    const int statsAsked = relay.count(kStats);
    log.clear();

    const QByteArray endless = QByteArray::number(qint64(1) << 50);
    const auto redirect = [&](int status, const QString &to) {
        return head(status, "Location: " + to.toUtf8() + "\r\nContent-Length: 0\r\n");
    };
    const QString statsElsewhere = elsewhere.baseUrl() + kStats;
    bool post = false;
    switch (hostile) {
    case Hostile::EndlessChunkedBody: {
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
        relay.raw(kStats,
                  {head(200, "Transfer-Encoding: chunked\r\n") + "f\r\n{\"uptime\":7200\r\n",
                   Body({}, chunk, qint64(1) << 40, {})});
        break;
    }
    case Hostile::EndlessLengthBody:
        relay.raw(kStats, {head(200, "Content-Length: " + endless + "\r\n"),
                           Body(kStatsAfter, " ", qint64(1) << 50, {})});
        break;
    case Hostile::EndlessHeaderLine:
        relay.raw(kStats, {Body("HTTP/1.1 200 OK\r\nX-Pad: ", "a", qint64(1) << 50, {})});
        break;
    case Hostile::EndlessStatusLine:
        relay.raw(kStats, {Body("HTTP/1.1 200 ", "O", qint64(1) << 50, {})});
        break;
    case Hostile::EndlessHeaderStream:
        relay.raw(kStats, {Body("HTTP/1.1 200 OK\r\n", "X-Pad: a\r\n", qint64(1) << 50, {})});
        break;
    case Hostile::RedirectToHangingEndpoint:
        relay.raw(kStats, {redirect(302, kHang)});
        break;
    case Hostile::RedirectToHttpsOnPlainPort:
        relay.raw(kStats,
                  {redirect(301, relay.baseUrl().replace(u"http:"_s, u"https:"_s) + kHang)});
        break;
    case Hostile::GetRedirectedElsewhere302:
        relay.raw(kStats, {redirect(302, statsElsewhere)});
        break;
    case Hostile::GetRedirectedElsewhere307:
        relay.raw(kStats, {redirect(307, statsElsewhere)});
        break;
    case Hostile::GetRedirectedElsewhere308:
        relay.raw(kStats, {redirect(308, statsElsewhere)});
        break;
    case Hostile::PostRedirectedElsewhere307:
        relay.raw(kShare, {redirect(307, elsewhere.baseUrl() + kShare)});
        post = true;
        break;
    case Hostile::PostRedirectedElsewhere308:
        relay.raw(kShare, {redirect(308, elsewhere.baseUrl() + kShare)});
        post = true;
        break;
    case Hostile::RedirectLoop:
        relay.raw(kStats, {redirect(302, kStats)});
        break;
    case Hostile::CookieFlood:
        break; // below: new cookies on every answer
    case Hostile::EarlyHintsThenAnswer:
        // Both answers in one piece, on a connection kept open for the next request.
        relay.raw(kStats,
                  {"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nContent-Length: " +
                   QByteArray::number(kStatsAfter.size()) + "\r\n\r\n" + kStatsAfter},
                  0ms, true);
        break;
    case Hostile::FailedDecompression: {
        // Not gzip at all; a readable document follows, which must not pass for the body.
        const QByteArray junk = "this is not gzip";
        relay.raw(kStats,
                  {head(200, "Content-Encoding: gzip\r\nContent-Length: " +
                                 QByteArray::number(junk.size() + kStatsAfter.size()) + "\r\n") +
                       junk,
                   kStatsAfter},
                  50ms);
        break;
    }
    case Hostile::DecompressionBomb:
        relay.raw(kStats, {head(200, "Content-Encoding: gzip\r\nContent-Length: " +
                                         QByteArray::number(bomb.size()) + "\r\n") +
                           bomb});
        break;
    case Hostile::UnprocessableWithBody: {
        const QByteArray body = gzipped(kStatsAfter);
        relay.respond(kStats, 422, "Content-Encoding: gzip\r\nContent-Type: application/json\r\n",
                      body);
        break;
    }
    case Hostile::LiveGetWhileAnotherTimesOut: {
        // 8 MiB in pieces 60 ms apart: still arriving when a silent request,
        // handed over half a deadline earlier, reaches its deadline.
        const QByteArray open = R"({"uptime":120,"pad":")", close = R"("})";
        constexpr int kPieces = 16;
        constexpr qint64 kPiece = 512 * 1024;
        QList<Body> pieces{head(200, "Content-Length: " +
                                         QByteArray::number(open.size() + kPieces * kPiece +
                                                            close.size()) +
                                         "\r\n") +
                           open};
        for (int i = 0; i < kPieces; ++i)
            pieces.append(Body({}, "x", kPiece, {}));
        pieces.append(Body(close));
        relay.raw(kStats, pieces, 60ms);
        break;
    }
    case Hostile::EndlessHeadsEveryPoll:
        relay.raw(kStats, {Body("HTTP/1.1 200 OK\r\n", "X-Pad: a\r\n", qint64(1) << 50, {})});
        break;
    }

    // Each cookie answer brings 30 new cookies of 3 KB. They expire soon, so
    // that the tests after this one do not carry them.
    constexpr int kFloodLife = 10;
    constexpr int kCookieRounds = 20;
    const auto cookieRound = [&](int round) {
        QByteArray lines;
        for (int i = 0; i < 30; ++i)
            lines += "Set-Cookie: c" + QByteArray::number(round) + '_' + QByteArray::number(i) +
                     '=' + QByteArray(3000, 'v') + "; Max-Age=" + QByteArray::number(kFloodLife) +
                     "\r\n";
        relay.respond(kStats, 200, lines, kStatsAfter);
    };
    const auto ended = [&] { return allEnded(log); };
    // The paths of the requests in the order they end.
    QStringList endedPaths;
    QObject context;
    connect(&HttpClient::shared(), &HttpClient::requestFinished, &context,
            [&endedPaths](const QByteArray &, const QUrl &url, bool) {
                endedPaths.append(url.path());
            });
    const auto start = steady_clock::now();
    if (post) {
        vm->setShare(true);
    } else if (hostile == Hostile::CookieFlood) {
        for (int round = 0; round < kCookieRounds; ++round) {
            cookieRound(round);
            vm->loadStats();
            QTRY_VERIFY(ended());
        }
        vm->loadStats();
    } else if (hostile == Hostile::LiveGetWhileAnotherTimesOut) {
        HttpClient::shared().get(QUrl(relay.baseUrl() + kHang), [](const QByteArray &) {});
        QTimer::singleShot(kTestDeadline / 2, vm.get(), [&vm] { vm->loadStats(); });
        QTRY_COMPARE(log.matching("GET", kStats).size(), 1);
    } else if (hostile == Hostile::EndlessHeadsEveryPoll) {
        // Ten polls a second, each met by an endless head, for a whole deadline.
        QTimer poll;
        poll.callOnTimeout(vm.get(), [&vm] { vm->loadStats(); });
        const qint64 cpuBefore = threadCpuNs(u"HttpClient"_s);
        const auto began = steady_clock::now();
        vm->loadStats();
        poll.start(100ms);
        const int polls = int(kTestDeadline / 100ms);
        QTRY_VERIFY_WITH_TIMEOUT(relay.count(kStats) - statsAsked >= polls,
                                 int(duration_cast<milliseconds>(kTestDeadline + 5s).count()));
        poll.stop();
        const double wallNs = double(duration_cast<nanoseconds>(steady_clock::now() - began).count());
        const double share = double(threadCpuNs(u"HttpClient"_s) - cpuBefore) / wallNs;
        qInfo("client thread busy %.1f%% of %d polls' time against endless heads", 100 * share,
              relay.count(kStats) - statsAsked);
        // Against a client that read each head to its end it was all of a core.
        QVERIFY2(share < 0.5, qPrintable(u"%1%"_s.arg(100 * share)));
    } else {
        vm->loadStats();
    }
    QTRY_VERIFY_WITH_TIMEOUT(ended(), int(duration_cast<milliseconds>(kTestDeadline + 5s).count()));
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
    const QUrl target(relay.baseUrl() + (post ? kShare : kStats));
    const QList<RequestLog::Finish> outcome = log.finished(post ? "POST" : "GET", target);
    QVERIFY(!outcome.isEmpty());
    QCOMPARE(outcome.last().answered, applied);
    QCOMPARE(vm->statsLabel(), applied ? u"0h 2m"_s : u"0h 1m"_s);
    QCOMPARE(elsewhere.accepted(), 0);

    switch (hostile) {
    case Hostile::RedirectLoop:
        QVERIFY2(relay.count(kStats) - statsAsked <= 1 + HttpClient::kMaxRedirects,
                 qPrintable(u"%1 hops"_s.arg(relay.count(kStats) - statsAsked - 1)));
        break;
    case Hostile::CookieFlood: {
        // Browsers' bound: 50 cookies of at most 4 KB each.
        const QByteArray cookies = cookieHeader(relay.received().last().head);
        QVERIFY2(cookies.size() < 50 * 4096, qPrintable(u"%1 bytes"_s.arg(cookies.size())));
        // And so does what the client keeps, not only what it sends.
        const int kept = HttpClient::shared().cookieCountForTesting();
        qInfo("%d cookies offered, %d kept", kCookieRounds * 30, kept);
        QVERIFY2(kept > 0 && kept <= 50, qPrintable(u"%1 cookies kept"_s.arg(kept)));
        break;
    }
    case Hostile::LiveGetWhileAnotherTimesOut:
        // The silent request ended first, at its deadline, while the large one was still arriving.
        QCOMPARE(endedPaths, (QStringList{kHang, kStats}));
        QVERIFY(!log.finished("GET", QUrl(relay.baseUrl() + kHang)).first().answered);
        break;
    case Hostile::EarlyHintsThenAnswer:
        // The request after the interim answer gets its own answer.
        relay.answer(kProfile, kProfileAfter);
        vm->loadProfile();
        QTRY_VERIFY(ended());
        QCOMPARE(vm->userLabel(), u"after");
        break;
    default:
        break;
    }

    // Nothing of the request is left once the deadline has passed.
    QTRY_VERIFY_WITH_TIMEOUT(Holdings::now().threads <= idle.threads &&
                                 Holdings::now().fds <= idle.fds,
                             int(duration_cast<milliseconds>(kTestDeadline + 5s).count()));
    const Holdings after = Holdings::now();
    qInfo("ended after %lld ms; threads %d -> %d, fds %d -> %d, private memory %lld -> %lld KiB, "
          "peak resident %lld KiB",
          qint64(took.count()), idle.threads, after.threads, idle.fds, after.fds, idle.liveKiB,
          after.liveKiB, statusKiB("VmHWM:"));
    if (!kUnderAddressSanitizer)
        QVERIFY(after.liveKiB - idle.liveKiB < 16 * 1024);

    // And the next good answer is applied as usual.
    answerAll(relay, kProfileAfter, kRoutesAfter, R"({"uptime":180})");
    vm->loadStats();
    QTRY_COMPARE(vm->statsLabel(), u"0h 3m");
}

void FaultsTest::sessionCookieServesEveryConnection()
{
    MisbehavingRelay relay;
    RequestLog log;
    answerAll(relay, kProfileBefore, kRoutesBefore, kStatsBefore);
    relay.respond(kProfile, 200, "Set-Cookie: session=s1; Path=/\r\n", kProfileBefore);
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_VERIFY(settled(log, vm->baseURL()));

    // Enough hanging requests to fill more than one connection pool.
    const ShortDeadline deadline(kTestDeadline);
    relay.silent(kStats);
    for (int i = 0; i < 8; ++i)
        vm->loadStats();
    QTRY_COMPARE(relay.count(kStats), 9);
    vm->loadRoutes();
    QTRY_COMPARE(relay.count(kRoutes), 2);
    const auto withCookie = [&](const QString &path) {
        int n = 0;
        for (const MisbehavingRelay::Request &r : relay.received("GET", path).mid(1))
            n += cookieHeader(r.head).contains("session=s1");
        return n;
    };
    QCOMPARE(withCookie(kStats), 8);
    QCOMPARE(withCookie(kRoutes), 1);
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(log), 10000);
}

void FaultsTest::reorderingRelayAppliesTheLastToggle()
{
    // Each request is carried out after a few ms of its own, as a relay with a
    // thread per connection might.
    QRandomGenerator random(20240612);
    MisbehavingRelay relay;
    RequestLog log;
    answerAll(relay, kProfileBefore, kRoutesBefore, kStatsBefore);
    relay.setHandlingDelay([&random] { return milliseconds(random.bounded(10)); });
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_VERIFY(settled(log, vm->baseURL()));

    constexpr int kPairs = 60;
    const auto applied = [&] {
        QList<bool> states;
        for (const MisbehavingRelay::Request &r : relay.handled()) {
            if (r.method == "POST")
                states.append(QJsonDocument::fromJson(r.body)[u"shareTraffic"_s].toBool());
        }
        return states;
    };
    int reversed = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        vm->setShare(true);
        vm->setShare(false);
        QTRY_COMPARE(applied().size(), 2 * (pair + 1));
        reversed += applied().last() != vm->isShared();
    }
    QCOMPARE(reversed, 0);
    QTRY_VERIFY(allEnded(log));
}

void FaultsTest::heldPostsStillLeaveInOrder()
{
    // The relay holds every request to these paths, and carries out each new
    // one sooner than the one before, so that parallel requests would be
    // applied in reverse.
    MisbehavingRelay relay;
    RequestLog log;
    answerAll(relay, kProfileBefore, kRoutesBefore, kStatsBefore);
    const RelayViewModel::Ptr vm = RelayViewModel::create(relay.baseUrl());
    QTRY_VERIFY(settled(log, vm->baseURL()));
    const QString kFeature = u"/me/feature"_s;
    relay.silent(kShare);
    relay.silent(kFeature);
    relay.setHandlingDelay([n = 0]() mutable { return milliseconds(std::max(0, 90 - 30 * n++)); });
    log.clear();

    // A hung GET of the same path holds back no POST.
    const qsizetype readsBefore = relay.received("GET", kShare).size();
    vm->loadProfile();
    QTRY_COMPARE(relay.received("GET", kShare).size(), readsBefore + 1);
    const auto issued = steady_clock::now();
    vm->setShare(true);
    vm->setShare(false);
    vm->setShare(true);
    vm->setFeature(u"turbo"_s, true);
    vm->setFeature(u"turbo"_s, false);
    // Nor do POSTs to other paths wait for each other.
    QTRY_COMPARE_WITH_TIMEOUT(relay.received("POST", kShare).size(), 1, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(relay.received("POST", kFeature).size(), 1, 1000);

    const auto sharesApplied = [&] {
        QList<bool> states;
        for (const MisbehavingRelay::Request &r : relay.handled()) {
            if (r.method == "POST" && r.path == kShare)
                states.append(QJsonDocument::fromJson(r.body)[u"shareTraffic"_s].toBool());
        }
        return states;
    };
    const int bound = int(duration_cast<milliseconds>(2 * HttpClient::kPostHold + 1s).count());
    QTRY_COMPARE_WITH_TIMEOUT(sharesApplied().size(), 3, bound);
    QCOMPARE(sharesApplied(), (QList<bool>{true, false, true}));
    const auto lastLeft = relay.received("POST", kShare).last().arrival - issued;
    QVERIFY2(lastLeft < 2 * HttpClient::kPostHold + 1s,
             qPrintable(u"%1 ms"_s.arg(duration_cast<milliseconds>(lastLeft).count())));

    // Each feature's re-read is timed from when its own POST left.
    QTRY_COMPARE_WITH_TIMEOUT(relay.received("GET", kShare).size(), readsBefore + 3, bound);
    const QList<MisbehavingRelay::Request> features = relay.received("POST", kFeature);
    const QList<MisbehavingRelay::Request> reReads =
        relay.received("GET", kShare).mid(readsBefore + 1);
    QCOMPARE(features.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto gap =
            duration_cast<milliseconds>(reReads.at(i).arrival - features.at(i).arrival);
        QVERIFY2(gap >= 280ms,
                 qPrintable(u"re-read %1 came %2 ms after its POST"_s.arg(i).arg(gap.count())));
    }

    // Let every request end here, so that none reaches the next test.
    relay.closeUnanswered(kShare);
    relay.closeUnanswered(kFeature);
    relay.closeAll();
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(log), bound);
}

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
