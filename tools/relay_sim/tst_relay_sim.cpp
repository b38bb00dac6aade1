/*
 * Tests a relay simulator in two ways: inside the test process, over HTTP on a loopback port, and
 * as a separate program whose output and exit code are checked. Requests go through one blocking
 * helper that turns a reply into a status, a content type and a body. The statistics move with
 * each poll, so tests that compare two simulators give both the same seed, clock time and number
 * of polls; an extra poll on one side makes the comparison meaningless. Tests build their own
 * fixtures, so no simulator state passes from one to the next.
 */
#include "relay_simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A finished exchange, copied out of the reply so that it outlives it.
struct HttpResult
{
    int status = 0; // 0: no answer
    QByteArray contentType;
    QByteArray body;

    // A body that is not JSON, or whose top level is an array, gives an empty object here, so
    // later lookups yield undefined values and the checks on them fail. array() does the same for
    // a top-level object.
    [[nodiscard]] QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    [[nodiscard]] QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
};

// Sends one request and blocks until it ends, running the event loop meanwhile. That loop also
// lets a simulator living in this same thread receive the request and answer it.
HttpResult exchange(QNetworkAccessManager &nam, const QByteArray &method, const QUrl &url,
                    const QByteArray &body = {})
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The body is dropped for GET. The reply belongs to this function, so everything wanted from
    // it must be read before the return.
    std::unique_ptr<QNetworkReply> reply(
        method == "GET" ? nam.get(request) : nam.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // If the reply has already finished, its signal will not come again, and waiting would cost
    // the full ten seconds.
    if (!reply->isFinished())
        finished.wait(10000);
    HttpResult result;
    // Without an HTTP response the attribute is an invalid QVariant, which converts to 0. An error
    // status such as 404 is still reported as itself.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply->readAll();
    return result;
}

// A simulator on 127.0.0.1 whose clock the test moves by hand.
class Relay
{
public:
    // The clock callback holds a pointer to this object and reads nowMs at each call, so a test
    // changes the simulator's time just by assigning to nowMs.
    explicit Relay(quint64 seed = RelaySimulator::kDefaultSeed)
        : sim(seed, [this] { return nowMs; })
    {
        // Port 0 lets the system pick a free port, so several relays can run at once; the port
        // actually taken is kept for url().
        port = sim.listen(QHostAddress(QHostAddress::LocalHost), 0);
        // A proxy set on the machine must not come between the test and the loopback address.
        nam.setProxy(QNetworkProxy::NoProxy);
    }

    qint64 nowMs = 5000; // read by the simulator's constructor, so declared first
    RelaySimulator sim;
    quint16 port = 0;

    [[nodiscard]] QUrl url(const QString &target) const
    {
        return QUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(target));
    }
    HttpResult get(const QString &target) { return exchange(nam, "GET", url(target)); }
    HttpResult post(const QString &target, const QByteArray &body)
    {
        return exchange(nam, "POST", url(target), body);
    }
    HttpResult send(const QByteArray &method, const QString &target, const QByteArray &body)
    {
        return exchange(nam, method, url(target), body);
    }
    // Not a plain getter: this is a real GET of /stats and moves the statistics one step on. Keep
    // the result if it is needed twice.
    QJsonObject servers() { return get(u"/stats"_s).object().value("servers").toObject(); }

private:
    QNetworkAccessManager nam;
};

// Two simulators with the same seed and clock: one receives a command, the
// other shows what would have happened without it.
struct Twins
{
    // Both start with the default seed and the same nowMs, so they agree as long as they are
    // polled equally often at equal times.
    Relay subject;
    Relay control;

    // Polls both, to keep their walks in step, and returns the subject's servers.
    QJsonObject pollBoth()
    {
        control.servers();
        return subject.servers();
    }

    // Moves the two clocks without polling, so neither walk takes a step here.
    void advance(qint64 ms)
    {
        subject.nowMs += ms;
        control.nowMs += ms;
    }
};

bool isIntegral(const QJsonValue &v)
{
    // JSON numbers are read as doubles, so 3 and 3.0 both pass while 3.5 becomes 3 in the round
    // trip and fails.
    return v.isDouble() && v.toDouble() == double(qint64(v.toDouble()));
}

bool isNumberList(const QJsonValue &v)
{
    if (!v.isArray())
        return false;
    const QJsonArray list = v.toArray();
    // An empty list passes, which is why callers that need a pair check the size as well.
    return std::all_of(list.begin(), list.end(), [](const QJsonValue &e) { return e.isDouble(); });
}

bool isCountryCode(const QString &code)
{
    static const QRegularExpression twoLetters(u"^[A-Za-z]{2}$"_s);
    return twoLetters.match(code).hasMatch();
}

// What keeps a server entry from reading as the app's strict reader expects.
QStringList detailProblems(const QString &id, const QJsonObject &detail)
{
    QStringList problems;
    // A missing key is not a problem, because an entry may be sparse; only a key that is present
    // with a bad value is reported, as "id.key". The value tests run even for a missing key, which
    // is harmless since it reads as undefined.
    const auto check = [&](const char *key, bool good) {
        if (detail.contains(QLatin1StringView(key)) && !good)
            problems << id + u'.' + QLatin1StringView(key);
    };
    check("connected", isIntegral(detail.value("connected")));
    check("traffic",
          isNumberList(detail.value("traffic")) && detail.value("traffic").toArray().size() == 2);
    check("uptime", detail.value("uptime").isDouble());
    check("speed",
          isNumberList(detail.value("speed")) && detail.value("speed").toArray().size() == 2);
    check("country", isCountryCode(detail.value("country").toString()));
    // Pings are numbers written as text: "12.5" passes, while a bare 12.5 or the text "fast" does
    // not. An empty list is reported too.
    const QJsonArray pings = detail.value("ping").toArray();
    check("ping", detail.value("ping").isArray() && !pings.isEmpty() &&
                      std::all_of(pings.begin(), pings.end(), [](const QJsonValue &p) {
                          bool number = false;
                          p.toString().toDouble(&number);
                          return p.isString() && number;
                      }));
    return problems;
}

// The first server that reports users and has some.
QString busyServer(const QJsonObject &servers)
{
    // QJsonObject iterates in key order, so equal statistics give the same pick. An entry without
    // "connected" reads as 0 and is passed over; if nobody is connected the result is empty, which
    // callers must check.
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        if (it->toObject().value("connected").toInt() > 0)
            return it.key();
    }
    return {};
}

QList<double> pingsOf(const QJsonObject &detail)
{
    // An entry without "ping" gives an empty list, so callers check for that before taking a
    // minimum or maximum.
    QList<double> pings;
    for (const QJsonValue &p : detail.value("ping").toArray())
        pings << p.toString().toDouble();
    return pings;
}

// Applies "a.b" = value to a profile; "features.NAME" is that feature's value.
QJsonObject withChange(QJsonObject profile, const QString &field, const QJsonValue &value)
{
    // "user_data.share" splits into "user_data" and "share"; "ebalka" has no dot, so the rest is
    // empty and the value is set directly.
    const QString head = field.section(u'.', 0, 0);
    const QString rest = field.section(u'.', 1);
    if (rest.isEmpty()) {
        profile.insert(head, value);
    } else if (head == "features"_L1) {
        QJsonArray features = profile.value(head).toArray();
        // Values taken from a QJsonArray are copies, so the changed feature has to be put back
        // into the array and the array back into the profile. A name that matches no feature
        // leaves the profile as it was.
        for (qsizetype i = 0; i < features.size(); ++i) {
            QJsonObject f = features.at(i).toObject();
            if (f.value("name").toString() == rest) {
                f.insert("value"_L1, value);
                features.replace(i, f);
            }
        }
        profile.insert(head, features);
    } else {
        // Goes one level down on a copy of the nested object and stores the result, so the
        // siblings of the changed field survive.
        profile.insert(head, withChange(profile.value(head).toObject(), rest, value));
    }
    return profile;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table first, and the slot of the same name then runs once per row.
class TestRelaySim : public QObject
{
    Q_OBJECT

private slots:
    void profileReadsAsAProfile();
    void routesOfferSeveralProvidersPerCountry();
    void statsReadAsStats();
    void statsMoveOnEveryPoll();
    void sameSeedGivesSameStats();

    void changeShowsInTheNextProfile_data();
    void changeShowsInTheNextProfile();
    void killHoldsUsersAtZeroForAWhile();
    void connectAddsUsers();
    void dpiTestRaisesPingForAWhile();

    void badRequestChangesNothing_data();
    void badRequestChangesNothing();

    void requestLine_data();
    void requestLine();
    void programPrintsWhereItListensThenEachRequest();
    void programRejectsBadArguments_data();
    void programRejectsBadArguments();
};

void TestRelaySim::profileReadsAsAProfile()
{
    Relay relay;
    // Port 0 here would mean that listening failed, and the requests below would all go
    // unanswered.
    QVERIFY(relay.port != 0);
    const HttpResult r = relay.get(u"/me/profile"_s);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.contentType, "application/json");
    const QJsonObject p = r.object();

    QVERIFY(p.value("user").isString());
    QVERIFY(p.value("provider").isString());
    QVERIFY(p.value("ebalka").isBool());
    QVERIFY(p.value("user_data").toObject().value("share").isBool());
    // The app takes the text before the first "-" as the current country.
    QVERIFY(isCountryCode(p.value("current").toString().section(u'-', 0, 0)));

    const QJsonArray features = p.value("features").toArray();
    QVERIFY(features.size() >= 3);
    QSet<QString> names;
    for (const QJsonValue &v : features) {
        const QJsonObject f = v.toObject();
        QVERIFY2(f.value("name").isString() && f.value("desc").isString() &&
                     f.value("value").isBool(),
                 QJsonDocument(f).toJson(QJsonDocument::Compact).constData());
        names.insert(f.value("name").toString());
    }
    // Features are told apart by name.
    QCOMPARE(names.size(), features.size());
}

void TestRelaySim::routesOfferSeveralProvidersPerCountry()
{
    Relay relay;
    const HttpResult r = relay.get(u"/routes"_s);
    QCOMPARE(r.status, 200);
    QVERIFY(QJsonDocument::fromJson(r.body).isArray());
    const QJsonArray routes = r.array();
    QVERIFY(routes.size() >= 10);

    QSet<QString> rowIds, providers;
    QHash<QString, QSet<QString>> providersByCode;
    bool lowerCode = false, upperCode = false;
    for (const QJsonValue &v : routes) {
        // A route is either a bare string, which serves as both code and name and leaves the
        // provider empty, or an object with all three members.
        QString code, name, provider;
        if (v.isString()) {
            code = name = v.toString();
        } else {
            const QJsonObject route = v.toObject();
            QVERIFY2(route.value("code").isString() && route.value("name").isString() &&
                         route.value("provider").isString(),
                     QJsonDocument(route).toJson(QJsonDocument::Compact).constData());
            code = route.value("code").toString();
            name = route.value("name").toString();
            provider = route.value("provider").toString();
        }
        QVERIFY2(isCountryCode(code), qPrintable(code));
        // The list must contain both spellings, such as "de" and "NL", so that a client's handling
        // of case gets exercised. A mixed "De" would count for neither.
        lowerCode |= code == code.toLower();
        upperCode |= code == code.toUpper();
        providers.insert(provider);
        // Grouped by upper-cased code, so "de" and "DE" add providers to the same country. A bare
        // string adds the empty provider as one of them.
        providersByCode[code.toUpper()].insert(provider);
        // The app identifies a row by upper-cased code, provider and name.
        QVERIFY2(!rowIds.contains(code.toUpper() + provider + name), qPrintable(name));
        rowIds.insert(code.toUpper() + provider + name);
    }
    QVERIFY(lowerCode && upperCode);
    QVERIFY(providers.size() >= 3);
    QVERIFY(std::any_of(providersByCode.begin(), providersByCode.end(),
                        [](const QSet<QString> &p) { return p.size() >= 2; }));
}

void TestRelaySim::statsReadAsStats()
{
    Relay relay;
    const HttpResult r = relay.get(u"/stats"_s);
    QCOMPARE(r.status, 200);
    const QJsonObject stats = r.object();
    QVERIFY(stats.value("uptime").isDouble());
    const QJsonObject servers = stats.value("servers").toObject();
    QVERIFY(servers.size() >= 5 && servers.size() <= 8);

    QStringList problems;
    int complete = 0, sparse = 0;
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        const QJsonObject detail = it->toObject();
        problems << detailProblems(it.key(), detail);
        const auto has = [&](const char *key) { return detail.contains(QLatin1StringView(key)); };
        // Counts entries carrying all six members. An entry that lacks some of them but does not
        // meet the sparse test below counts in neither total.
        complete += has("connected") && has("traffic") && has("uptime") && has("ping") &&
                    has("speed") && has("country");
        sparse += !has("connected") && !has("speed") && !has("country");
    }
    QCOMPARE(problems, QStringList());
    QVERIFY(complete >= 4);
    QCOMPARE(sparse, 1);
}

void TestRelaySim::statsMoveOnEveryPoll()
{
    Relay relay;
    QJsonObject before = relay.get(u"/stats"_s).object();
    // A poll right after another moves too, and a later one by the time passed.
    for (const qint64 gapMs : {0, 3000}) {
        // The first round adds 0 ms, so uptime must stand still while traffic still grows; the
        // second adds 3000 ms, so uptime must grow by 3.0.
        relay.nowMs += gapMs;
        const QJsonObject after = relay.get(u"/stats"_s).object();
        QCOMPARE(after.value("uptime").toDouble() - before.value("uptime").toDouble(),
                 gapMs / 1000.0);

        const QJsonObject was = before.value("servers").toObject();
        const QJsonObject is = after.value("servers").toObject();
        // The loops below look servers up by id in both answers, so the set of servers has to stay
        // the same between polls.
        QCOMPARE(is.keys(), was.keys());
        for (const QString &id : is.keys()) {
            // Missing traffic would read as 0 in both answers and fail the strict comparison, so
            // the sparse entry has to report traffic too.
            const QJsonArray t0 = was.value(id).toObject().value("traffic").toArray();
            const QJsonArray t1 = is.value(id).toObject().value("traffic").toArray();
            QVERIFY2(t1.at(0).toDouble() > t0.at(0).toDouble(), qPrintable(id));
            QVERIFY2(t1.at(1).toDouble() > t0.at(1).toDouble(), qPrintable(id));
        }
        int usersMoved = 0, pingsMoved = 0, speedsMoved = 0;
        for (const QString &id : is.keys()) {
            const QJsonObject d0 = was.value(id).toObject(), d1 = is.value(id).toObject();
            // A member absent from both answers compares equal, so the sparse entry cannot count
            // as moved here. That is why users and speeds need just one change, while pings must
            // change on every server.
            usersMoved += d0.value("connected") != d1.value("connected");
            pingsMoved += d0.value("ping") != d1.value("ping");
            speedsMoved += d0.value("speed") != d1.value("speed");
        }
        QVERIFY(usersMoved > 0);
        QCOMPARE(pingsMoved, is.size());
        QVERIFY(speedsMoved > 0);
        // The next round is measured from this poll, not from the first one.
        before = after;
    }
}

void TestRelaySim::sameSeedGivesSameStats()
{
    // Asked directly, not over HTTP: a client's retry of a GET on a kept-alive
    // connection would step one simulator twice and make a busy machine's run differ.
    Relay a(42), b(42), other(43);
    const auto stats = [](Relay &relay) { return relay.sim.handle("GET", u"/stats"_s, {}).body; };
    for (int poll = 0; poll < 3; ++poll) {
        // Kept in a variable because calling stats(a) again would move that simulator a further
        // step and break its match with b.
        const QByteArray fromA = stats(a);
        QCOMPARE(stats(b), fromA);
        QVERIFY(stats(other) != fromA);
    }
}

// Each row must differ from the simulator's starting profile. "feature off", for example, relies
// on adblock being on at the start; otherwise the test stops with "the row changes nothing".
void TestRelaySim::changeShowsInTheNextProfile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    // Dotted profile field -> value it must then have; all else stays.
    QTest::addColumn<QJsonObject>("changes");

    QTest::newRow("route") << u"/me/country"_s
                           << QByteArray(R"({"countryCode":"NL","provider":"vultr"})")
                           << QJsonObject{{"current", "nl-ams1"}, {"provider", "vultr"}};
    QTest::newRow("same country, other provider")
        << u"/me/country"_s << QByteArray(R"({"countryCode":"DE","provider":"contabo"})")
        << QJsonObject{{"current", "de-fra2"}, {"provider", "contabo"}};
    QTest::newRow("route without provider")
        << u"/me/country"_s << QByteArray(R"({"countryCode":"KZ","provider":""})")
        << QJsonObject{{"current", "kz-ala1"}, {"provider", ""}};
    // A pair missing from the route list is still accepted with 200 and gets a "current" made up
    // for it.
    QTest::newRow("route not listed")
        << u"/me/country"_s << QByteArray(R"({"countryCode":"PL","provider":"ovh"})")
        << QJsonObject{{"current", "pl-x1"}, {"provider", "ovh"}};
    QTest::newRow("share off") << u"/me/profile"_s << QByteArray(R"({"shareTraffic":false})")
                               << QJsonObject{{"user_data.share", false}};
    QTest::newRow("extra members ignored")
        << u"/me/profile"_s << QByteArray(R"({"shareTraffic":false,"note":[1]})")
        << QJsonObject{{"user_data.share", false}};
    QTest::newRow("ebalka on") << u"/me/ebalka"_s << QByteArray(R"({"ip":null,"ebalka":true})")
                               << QJsonObject{{"ebalka", true}};
    QTest::newRow("feature on") << u"/me/feature"_s << QByteArray(R"({"name":"ipv6","value":true})")
                                << QJsonObject{{"features.ipv6", true}};
    QTest::newRow("feature off") << u"/me/feature"_s
                                 << QByteArray(R"({"name":"adblock","value":false})")
                                 << QJsonObject{{"features.adblock", false}};
}

void TestRelaySim::changeShowsInTheNextProfile()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QJsonObject, changes);

    Relay relay;
    const QJsonObject before = relay.get(u"/me/profile"_s).object();
    QJsonObject expected = before;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        expected = withChange(expected, it.key(), *it);
    QVERIFY2(expected != before, "the row changes nothing");

    const HttpResult answer = relay.post(path, body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.object(), (QJsonObject{{"ok", true}}));
    // The whole profile is compared, so a request that also altered some other field would fail.
    QCOMPARE(relay.get(u"/me/profile"_s).object(), expected);
}

void TestRelaySim::killHoldsUsersAtZeroForAWhile()
{
    Twins twins;
    // One poll on each side finds a server with users and leaves both walks at the same step.
    const QString id = busyServer(twins.pollBoth());
    QVERIFY(!id.isEmpty());

    QCOMPARE(
        twins.subject.post(u"/admin/kill_by_id"_s, "{\"iface\":\"" + id.toUtf8() + "\"}").status,
        200);
    // One poll each after the kill, so any difference between the two answers comes from the kill
    // and not from the walk.
    QJsonObject killed = twins.subject.servers();
    QJsonObject spared = twins.control.servers();
    // The fallback of -1 tells a missing "connected" apart from a real 0.
    QCOMPARE(killed.value(id).toObject().value("connected").toInt(-1), 0);
    QCOMPARE(killed.value(id).toObject().value("speed").toArray(), (QJsonArray{0, 0}));
    QVERIFY(spared.value(id).toObject().value("connected").toInt() > 0);
    // Only that server is touched.
    killed.remove(id);
    spared.remove(id);
    QCOMPARE(killed, spared);

    // Polls at 1000 ms before the hold ends and then, after 2000 ms more, at 1000 ms past it. Only
    // the subject is polled from here on, so the control has fallen behind and can no longer be
    // compared.
    twins.advance(RelaySimulator::kKillHoldMs - 1000);
    QCOMPARE(twins.subject.servers().value(id).toObject().value("connected").toInt(-1), 0);
    twins.advance(2000);
    QVERIFY(twins.subject.servers().value(id).toObject().value("connected").toInt() > 0);
}

void TestRelaySim::connectAddsUsers()
{
    Twins twins;
    const QString id = busyServer(twins.pollBoth());
    QVERIFY(!id.isEmpty());

    QCOMPARE(
        twins.subject.post(u"/admin/connect_by_id"_s, "{\"iface\":\"" + id.toUtf8() + "\"}").status,
        200);
    // The exact sum holds because both sides take the same single step; the extra users come on
    // top of what the walk gave.
    const QJsonObject subject = twins.subject.servers();
    const QJsonObject control = twins.control.servers();
    QCOMPARE(subject.value(id).toObject().value("connected").toInt(),
             control.value(id).toObject().value("connected").toInt() +
                 RelaySimulator::kConnectBump);
}

void TestRelaySim::dpiTestRaisesPingForAWhile()
{
    Twins twins;
    const QString id = busyServer(twins.pollBoth());
    QVERIFY(!id.isEmpty());

    QCOMPARE(twins.subject.post(u"/admin/dpi_test_by_id"_s, "{\"iface\":\"" + id.toUtf8() + "\"}")
                 .status,
             200);
    const QList<double> during = pingsOf(twins.subject.servers().value(id).toObject());
    const QList<double> usual = pingsOf(twins.control.servers().value(id).toObject());
    QVERIFY(!during.isEmpty() && !usual.isEmpty());
    // Even the lowest ping during the test must exceed the highest usual one, so the rise cannot
    // be mistaken for ordinary movement.
    QVERIFY(*std::min_element(during.begin(), during.end()) >
            *std::max_element(usual.begin(), usual.end()));

    twins.advance(RelaySimulator::kDpiSpikeMs + 1000);
    // Equal pings after the spike show that it was laid over the walk without shifting it.
    QCOMPARE(twins.subject.servers().value(id).toObject().value("ping"),
             twins.control.servers().value(id).toObject().value("ping"));
}

void TestRelaySim::badRequestChangesNothing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    // The parameter types turn the literals into the QByteArray that the columns declare; streamed
    // directly, a literal would be stored as a QString.
    const auto row = [](const char *name, const QByteArray &method, const QString &path,
                        const QByteArray &body,
                        int status) { QTest::newRow(name) << method << path << body << status; };
    row("empty body", "POST", u"/me/feature"_s, "", 400);
    row("not JSON", "POST", u"/me/profile"_s, "{\"shareTraffic\":tru", 400);
    // The explicit length keeps the zero byte and the brace after it; without it the array would
    // end after two bytes.
    row("binary", "POST", u"/me/ebalka"_s, QByteArray("\xff\xfe\x00{", 4), 400);
    row("array body", "POST", u"/me/ebalka"_s, "[true]", 400);
    row("share as text", "POST", u"/me/profile"_s, R"({"shareTraffic":"yes"})", 400);
    row("ebalka as number", "POST", u"/me/ebalka"_s, R"({"ip":null,"ebalka":1})", 400);
    row("ip as number", "POST", u"/me/ebalka"_s, R"({"ip":7,"ebalka":true})", 400);
    row("country without provider", "POST", u"/me/country"_s, R"({"countryCode":"NL"})", 400);
    row("empty country", "POST", u"/me/country"_s, R"({"countryCode":"","provider":"ovh"})", 400);
    row("feature without value", "POST", u"/me/feature"_s, R"({"name":"ipv6"})", 400);
    // A well-formed body naming something the relay does not have gets 404, while a malformed or
    // incomplete body gets 400.
    row("unknown feature", "POST", u"/me/feature"_s, R"({"name":"warp","value":true})", 404);
    row("iface missing", "POST", u"/admin/kill_by_id"_s, "{}", 400);
    row("iface as number", "POST", u"/admin/kill_by_id"_s, R"({"iface":0})", 400);
    row("unknown iface", "POST", u"/admin/kill_by_id"_s, R"({"iface":"wg9"})", 404);
    row("unknown action", "POST", u"/admin/reboot_by_id"_s, R"({"iface":"wg0"})", 404);
    row("unknown path", "GET", u"/me/settings"_s, "", 404);
    // A known path asked with the wrong method gets 405, unlike an unknown path.
    row("read with POST", "POST", u"/stats"_s, "{}", 405);
    row("change with GET", "GET", u"/me/country"_s, "", 405);
}

void TestRelaySim::badRequestChangesNothing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    Twins twins;
    const HttpResult answer = twins.subject.send(method, path, body);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.object().value("error").isString(), answer.body.constData());

    // The control never saw the request, so equal bytes show that a refusal changes no setting and
    // uses up no step of the statistics.
    QCOMPARE(twins.subject.get(u"/me/profile"_s).body, twins.control.get(u"/me/profile"_s).body);
    QCOMPARE(twins.subject.get(u"/stats"_s).body, twins.control.get(u"/stats"_s).body);
}

void TestRelaySim::requestLine_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");

    QTest::newRow("read") << QByteArray("GET") << u"/stats"_s << QByteArray() << u"GET /stats"_s;
    QTest::newRow("query kept") << QByteArray("GET") << u"/routes?all=1"_s << QByteArray()
                                << u"GET /routes?all=1"_s;
    QTest::newRow("compact body") << QByteArray("POST") << u"/me/feature"_s
                                  << QByteArray(R"({"name":"ipv6","value":true})")
                                  << uR"(POST /me/feature {"name":"ipv6","value":true})"_s;
    QTest::newRow("spread body made compact")
        << QByteArray("POST") << u"/me/ebalka"_s
        << QByteArray("{\n  \"ebalka\": false,\n  \"ip\": null\n}\n")
        << uR"(POST /me/ebalka {"ebalka":false,"ip":null})"_s;
    // This body cannot be parsed and so cannot be compacted. Its line breaks and tab must appear
    // as the visible sequences \r\n\t, which the raw string on the expected side spells out
    // literally.
    QTest::newRow("broken body stays on one line")
        << QByteArray("POST") << u"/me/profile"_s << QByteArray("{\"shareTraffic\":\r\n\ttru")
        << uR"(POST /me/profile {"shareTraffic":\r\n\ttru)"_s;
    QTest::newRow("unknown path") << QByteArray("POST") << u"/nope"_s << QByteArray("{}")
                                  << u"POST /nope {}"_s;
}

void TestRelaySim::requestLine()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);

    Relay relay;
    // The spy must exist before the request is sent, or the signal would be missed.
    QSignalSpy served(&relay.sim, &RelaySimulator::requestServed);
    // Any status will do, since refused requests must produce a line as well; 0 means that no
    // answer came.
    QVERIFY(relay.send(method, target, body).status != 0);
    QCOMPARE(served.size(), 1);
    QCOMPARE(served.at(0).at(0).toString(), line);
}

void TestRelaySim::programPrintsWhereItListensThenEachRequest()
{
    QProcess program;
    program.start(QStringLiteral(TINDRAVEL_RELAY_SIM_BINARY), {u"0"_s});
    QVERIFY(program.waitForStarted());
    // A failing check returns from the slot at once, so the guard is what stops the program on
    // every way out. It is declared after the process and therefore runs before the process is
    // destroyed.
    const auto stopProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });

    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 10000);
    const QString first = QString::fromUtf8(program.readLine()).trimmed();
    const QRegularExpressionMatch listening =
        QRegularExpression(u"^listening 127\\.0\\.0\\.1:(\\d+)$"_s).match(first);
    QVERIFY2(listening.hasMatch(), qPrintable(first));
    const quint16 port = listening.captured(1).toUShort();
    QVERIFY(port != 0);

    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    const QString base = u"http://127.0.0.1:%1"_s.arg(port);
    QCOMPARE(exchange(nam, "GET", QUrl(base + u"/routes"_s)).status, 200);
    QCOMPARE(
        exchange(nam, "POST", QUrl(base + u"/me/profile"_s), R"({"shareTraffic":true})").status,
        200);

    // Each line must arrive while the program keeps running, not when it exits.
    for (const QString &expected :
         {u"GET /routes"_s, uR"(POST /me/profile {"shareTraffic":true})"_s}) {
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 10000);
        // Removes just the newline, where trimming would hide stray spaces at the end of the line.
        QCOMPARE(QString::fromUtf8(program.readLine()).chopped(1), expected);
    }
}

void TestRelaySim::programRejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("port too large") << QStringList{u"70000"_s};
    // 70000 is above 65535, the largest port number.
    QTest::newRow("port not a number") << QStringList{u"http"_s};
    QTest::newRow("two ports") << QStringList{u"0"_s, u"1"_s};
    QTest::newRow("address not an address") << QStringList{u"0"_s, u"--listen"_s, u"local"_s};
    QTest::newRow("seed not a number") << QStringList{u"0"_s, u"--seed"_s, u"x"_s};
}

void TestRelaySim::programRejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QProcess program;
    program.start(QStringLiteral(TINDRAVEL_RELAY_SIM_BINARY), arguments);
    // A program that accepted the arguments would go on listening, so this wait would run out and
    // fail the test.
    QVERIFY(program.waitForFinished(10000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QVERIFY(!program.readAllStandardError().isEmpty());
}

// Runs the tests on a QCoreApplication, which supplies the event loop that the network code needs
// without requiring a display.
QTEST_GUILESS_MAIN(TestRelaySim)
#include "tst_relay_sim.moc"
