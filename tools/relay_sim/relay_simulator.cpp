/*
 * Answers the relay's HTTP API from state held in memory. The HTTP front turns a request into
 * method, target and body and passes it to handle(), which routes it, announces it through a
 * signal and returns status and JSON. Account changes write the fields that the profile reads
 * back. Admin commands only set counts and deadlines on a server; their effect shows when the next
 * statistics poll steps that server. Time moves through the clock and randomness through one
 * generator shared by the servers, so the order and number of draws decide every later figure.
 */
#include "relay_simulator.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaEnum>
#include <QTcpSocket>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

// The exits the relay offers. An empty name marks a bare-code entry, which the
// relay lists as a plain string. The slug completes "current" once chosen.
struct RouteEntry
{
    const char *code;
    const char *name;
    const char *provider;
    const char *slug;
};

// setCountry() takes the first row that matches code and provider, so a second row with the same
// pair would never be chosen. Codes are in mixed case on purpose of the listing; matching ignores
// case, and routes() sends them as written.
constexpr std::array kRoutes{
    RouteEntry{"de", "Frankfurt", "hetzner", "fra1"},
    RouteEntry{"de", "Frankfurt", "contabo", "fra2"},
    RouteEntry{"NL", "Amsterdam", "vultr", "ams1"},
    RouteEntry{"fi", "Helsinki", "hetzner", "hel1"},
    RouteEntry{"US", "New York", "digitalocean", "nyc1"},
    RouteEntry{"us", "Los Angeles", "vultr", "lax1"},
    RouteEntry{"gb", "London", "ovh", "lon1"},
    RouteEntry{"FR", "Paris", "ovh", "par1"},
    RouteEntry{"se", "Stockholm", "aeza", "sto1"},
    RouteEntry{"jp", "Tokyo", "vultr", "tyo1"},
    RouteEntry{"TR", "Istanbul", "aeza", "ist1"},
    RouteEntry{"kz", "", "", "ala1"},
};

// 3 days, 4 hours and 17 minutes make 274620 seconds, the uptime reported at the moment of
// construction.
constexpr qint64 kRelayBaseUptimeS = 3 * 86400 + 4 * 3600 + 17 * 60;
constexpr int kPingSamples = 5;
constexpr qint64 kMaxUsers = 400;
constexpr qint64 kIdleRate = 2048; // keep-alives and handshakes, even with nobody on

constexpr auto kJson = "application/json";

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

RelaySimulator::Reply ok()
{
    return {200, compact({{"ok"_L1, true}})};
}

// The message passes through QJsonObject, which escapes quotes, so text taken from a request
// cannot break the JSON.
RelaySimulator::Reply error(int status, const QString &message)
{
    return {status, compact({{"error"_L1, message}})};
}

RelaySimulator::Reply badRequest(const QString &message)
{
    return error(400, message);
}

// Serves every request through RelaySimulator::handle, so routing lives in one place.
class HttpFront : public QAbstractHttpServer
{
public:
    explicit HttpFront(RelaySimulator &simulator) : m_simulator(simulator) {}

protected:
    // Enumerator names such as "Get" are upper-cased to the "GET" that route() compares with; a
    // value without a name becomes "UNKNOWN". Returning true tells the base class that the request
    // has been answered, which holds for errors too, since handle() produces a reply for them.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        const char *key =
            QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
        const QByteArray method = key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
        QString target = request.url().path();
        if (request.url().hasQuery())
            target += u'?' + request.url().query(QUrl::FullyEncoded);

        const RelaySimulator::Reply reply = m_simulator.handle(method, target, request.body());
        makeResponder(request, socket)
            .write(reply.body, kJson, QHttpServerResponder::StatusCode(reply.status));
        return true;
    }
    // The base class requires this override. It has nothing to do, because handleRequest() claims
    // every request.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    RelaySimulator &m_simulator;
};

} // namespace

// Reads the clock once during construction, so a clock passed in must already work at that point.
// Uptimes count from that reading.
RelaySimulator::RelaySimulator(quint64 seed, Clock clock, QObject *parent)
    : QObject(parent), m_clock(std::move(clock)), m_rng(seed)
{
    if (!m_clock) {
        // Held by shared_ptr so that copies of the clock function count from the same start.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    m_startMs = m_clock();

    m_user = u"alice@relay-sim"_s;
    // Agrees with the hetzner row for "de" in kRoutes, so the first profile names an exit that the
    // list offers.
    m_current = u"de-fra1"_s;
    m_provider = u"hetzner"_s;
    m_features = {
        {u"adblock"_s, u"Block ads and trackers at the relay"_s, true},
        {u"ipv6"_s, u"Carry IPv6 traffic through the tunnel"_s, false},
        {u"split_dns"_s, u"Resolve local names outside the tunnel"_s, true},
        {u"obfuscation"_s, u"Disguise tunnel traffic from DPI"_s, false},
    };

    // id, country, users, base ping, server uptime
    const auto server = [](QString id, QString country, qint64 users, double ping, qint64 up) {
        Server s;
        s.id = std::move(id);
        s.country = std::move(country);
        s.users = users;
        s.basePingMs = ping;
        s.baseUptimeS = up;
        return s;
    };
    // The order matters: stats() steps the servers in this order from one generator, so inserting
    // or moving one changes the figures of others for a given seed.
    m_servers = {
        server(u"wg0"_s, u"de"_s, 42, 18.0, 9 * 86400 + 3600),
        server(u"wg1"_s, u"nl"_s, 27, 24.0, 2 * 86400 + 7 * 3600),
        server(u"ams-1"_s, u"nl"_s, 13, 22.5, 36 * 3600),
        server(u"hel-1"_s, u"fi"_s, 8, 31.0, 14 * 86400),
        server(u"nyc-1"_s, u"us"_s, 19, 96.0, 5 * 3600 + 1200),
        server(u"tyo-1"_s, u"jp"_s, 4, 182.0, 6 * 86400 + 600),
        // An old node that reports neither users, rates nor its country.
        server(u"legacy"_s, QString(), 6, 48.0, 41 * 86400),
    };
    // These flags go to whichever server is last, so a server added after "legacy" would take them
    // over. Its users still take part in the walk and its traffic; stats() just leaves the fields
    // out.
    m_servers.last().reportsUsers = false;
    m_servers.last().reportsSpeed = false;
    for (Server &s : m_servers) {
        // Start with traffic that looks like the uptime behind it.
        s.downTotal = s.baseUptimeS * (s.users + 1) * 9000;
        s.upTotal = s.downTotal / 6;
    }
}

// Defined here because the header only declares QAbstractHttpServer, and unique_ptr needs the
// complete type to delete it.
RelaySimulator::~RelaySimulator() = default;

quint16 RelaySimulator::listen(const QHostAddress &address, quint16 port)
{
    // The front keeps a reference to this simulator, which owns it. After a failed bind it is
    // dropped again, so m_http is set only when listening succeeded.
    m_http = std::make_unique<HttpFront>(*this);
    const quint16 bound = m_http->listen(address, port);
    if (bound == 0)
        m_http.reset();
    return bound;
}

qint64 RelaySimulator::now() const
{
    return m_clock();
}

// Gives a number from 0 up to but not including 1. The shift keeps the top 53 of 64 bits, as many
// as a double holds exactly, and the factor is 2 to the power -53. The standard fixes the output
// of mt19937_64 but not that of its distributions, so this keeps a seed's figures the same across
// standard libraries.
double RelaySimulator::unit()
{
    return double(m_rng() >> 11) * 0x1.0p-53;
}

QString RelaySimulator::requestLine(const QByteArray &method, const QString &target,
                                    const QByteArray &body)
{
    QString line = QString::fromLatin1(method) + u' ' + target;
    if (body.isEmpty())
        return line;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // QJsonObject keeps its keys sorted, so the logged order can differ from the one sent:
    // {"ip":null,"ebalka":true} is logged with "ebalka" first.
    if (parseError.error == QJsonParseError::NoError)
        return line + u' ' + QString::fromUtf8(document.toJson(QJsonDocument::Compact));

    line += u' ';
    for (const QChar c : QString::fromUtf8(body)) {
        if (c == u'\n')
            line += "\\n"_L1;
        else if (c == u'\r')
            line += "\\r"_L1;
        else if (c == u'\t')
            line += "\\t"_L1;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            line += u"\\u%1"_s.arg(int(c.unicode()), 4, 16, QChar(u'0'));
        else
            line += c;
    }
    return line;
}

RelaySimulator::Reply RelaySimulator::handle(const QByteArray &method, const QString &target,
                                             const QByteArray &body)
{
    // The query is cut off for routing but stays in the log line: "/routes?all=1" is answered as
    // "/routes" and logged in full.
    const QString path = target.section(u'?', 0, 0);
    Reply reply = route(method, path, body);
    // Emitted after routing, so a listener sees the state the request left behind. Refused
    // requests are announced too.
    emit requestServed(requestLine(method, target, body));
    return reply;
}

// Checks go from path to method to body, and the first failure decides the status: an unknown path
// gives 404 with any method, a known path with the wrong method gives 405, and only then can a bad
// body give 400. No state changes before these checks pass.
RelaySimulator::Reply RelaySimulator::route(const QByteArray &method, const QString &path,
                                            const QByteArray &body)
{
    const bool get = method == "GET";
    const bool post = method == "POST";

    // Reads.
    if (path == "/routes"_L1 || path == "/stats"_L1) {
        if (!get)
            return error(405, u"use GET for "_s + path);
        return path == "/routes"_L1 ? routes() : stats();
    }
    // This path serves both reading and changing. Any method but GET falls through to the changes
    // below, where POST is required.
    if (path == "/me/profile"_L1 && get)
        return profile();

    // Changes: each takes a JSON object.
    using Handler = Reply (RelaySimulator::*)(const QJsonObject &);
    // Stays null for the admin paths, which set the action instead; the last line of the function
    // picks between the two by this.
    Handler handler = nullptr;
    QString action;
    if (path == "/me/profile"_L1)
        handler = &RelaySimulator::setShare;
    else if (path == "/me/country"_L1)
        handler = &RelaySimulator::setCountry;
    else if (path == "/me/ebalka"_L1)
        handler = &RelaySimulator::setEbalka;
    else if (path == "/me/feature"_L1)
        handler = &RelaySimulator::setFeature;
    else if (path == "/admin/connect_by_id"_L1 || path == "/admin/kill_by_id"_L1 ||
             path == "/admin/dpi_test_by_id"_L1)
        action = path.mid("/admin/"_L1.size());
    else
        return error(404, u"no such endpoint: "_s + path);

    if (!post)
        return error(405, u"use POST for "_s + path);

    QJsonParseError parseError;
    // An empty body is a parse error as well, so a POST without a body gets 400.
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return badRequest(u"body is not JSON: "_s + parseError.errorString());
    if (!document.isObject())
        return badRequest(u"body must be a JSON object"_s);

    return handler ? (this->*handler)(document.object()) : adminAction(action, document.object());
}

RelaySimulator::Reply RelaySimulator::profile() const
{
    QJsonArray features;
    for (const Feature &f : m_features)
        features.append(
            QJsonObject{{"name"_L1, f.name}, {"desc"_L1, f.desc}, {"value"_L1, f.value}});
    return {200, compact({
                     {"user"_L1, m_user},
                     {"current"_L1, m_current},
                     {"provider"_L1, m_provider},
                     {"ebalka"_L1, m_ebalka},
                     {"user_data"_L1, QJsonObject{{"share"_L1, m_share}}},
                     {"features"_L1, features},
                 })};
}

RelaySimulator::Reply RelaySimulator::routes() const
{
    QJsonArray list;
    for (const RouteEntry &r : kRoutes) {
        // A bare entry goes out as the string "kz" instead of an object, so readers must accept
        // both forms in one array.
        if (*r.name == '\0')
            list.append(QString::fromLatin1(r.code));
        else
            list.append(QJsonObject{{"code"_L1, QString::fromLatin1(r.code)},
                                    {"name"_L1, QString::fromLatin1(r.name)},
                                    {"provider"_L1, QString::fromLatin1(r.provider)}});
    }
    return {200, QJsonDocument(list).toJson(QJsonDocument::Compact)};
}

// Not const, unlike the other reads: a poll advances every server by one step, so polling twice
// gives different figures even when the clock stands still.
RelaySimulator::Reply RelaySimulator::stats()
{
    const qint64 nowMs = now();
    // Polls closer together than a second still move by a second's worth, so
    // that every poll shows some change; a long pause counts at most 30 s.
    const double seconds =
        m_lastPollMs < 0 ? 1.0 : std::clamp((nowMs - m_lastPollMs) / 1000.0, 1.0, 30.0);
    // Stored after the interval above has been computed from the old value; the other way round
    // the interval would come out as zero and be raised to one second each time.
    m_lastPollMs = nowMs;
    // Server uptimes grow in whole seconds, while the relay's own keeps the fraction: after 3500
    // ms they have grown by 3 and 3.5.
    const qint64 elapsedS = (nowMs - m_startMs) / 1000;

    QJsonObject servers;
    for (Server &s : m_servers) {
        step(s, nowMs, seconds);
        QJsonObject detail{
            {"traffic"_L1, QJsonArray{s.downTotal, s.upTotal}},
            {"uptime"_L1, s.baseUptimeS + elapsedS},
            {"ping"_L1, QJsonArray::fromStringList(s.pings)},
        };
        // A field the server does not report is left out entirely, not sent as null or zero.
        if (s.reportsUsers)
            detail.insert("connected"_L1, s.users);
        if (s.reportsSpeed)
            detail.insert("speed"_L1, QJsonArray{s.downRate, s.upRate});
        if (!s.country.isEmpty())
            detail.insert("country"_L1, s.country);
        // QJsonObject orders by key, so "ams-1" comes first in the answer although "wg0" is
        // stepped first.
        servers.insert(s.id, detail);
    }
    const double uptime = double(kRelayBaseUptimeS) + double(nowMs - m_startMs) / 1000.0;
    return {200, compact({{"uptime"_L1, uptime}, {"servers"_L1, servers}})};
}

// Moves one server to the current poll: draws 13 numbers, settles the user count, derives rates
// from it, adds them to the totals and writes fresh pings. The later parts use the count settled
// before them. The user step truncates a value below 7, so a draw of 0.5 gives 3 - 3 = 0.
void RelaySimulator::step(Server &s, qint64 nowMs, double seconds)
{
    // Draw the same amount every time, whatever the server's state, so that a
    // command on one server leaves the others' walks as they would have been.
    const qint64 userStep = qint64(unit() * 7.0) - 3; // -3 .. +3
    const double perUserRate = 40000.0 + unit() * 120000.0;
    const double upShare = 0.1 + unit() * 0.2;
    std::array<double, kPingSamples> jitter{};
    std::array<double, kPingSamples> spike{};
    for (int i = 0; i < kPingSamples; ++i) {
        // Usual pings lie between 0.85 and 1.3 times the base, so 15.3 to 23.4 ms for a base of
        // 18. Spiked ones ignore the base and lie between 180 and 420 ms.
        jitter[i] = 0.85 + unit() * 0.45;
        spike[i] = 180.0 + unit() * 240.0;
    }

    // A kill ends here, at the first poll on or after its deadline, and not by itself. That poll
    // sets the users from the saved count and skips the random step: 42 saved users come back as
    // 21, and a saved 0 or 1 as 1.
    if (s.killedUntilMs >= 0 && nowMs >= s.killedUntilMs) {
        // Clients come back on their own, not all at once.
        s.killedUntilMs = -1;
        s.users = std::max<qint64>(1, s.usersBeforeKill / 2);
    } else if (s.killedUntilMs < 0) {
        s.users = std::clamp<qint64>(s.users + userStep, 0, kMaxUsers);
    }
    const bool killed = s.killedUntilMs >= 0;

    // The idle part keeps both rates above zero for a live server without users, so its totals
    // still grow. A killed server has zero rates and its totals stand still.
    s.downRate = killed ? 0 : kIdleRate + qint64(double(s.users) * perUserRate);
    s.upRate = killed ? 0 : qint64(double(s.downRate) * upShare);
    s.downTotal += qint64(double(s.downRate) * seconds);
    s.upTotal += qint64(double(s.upRate) * seconds);

    const bool spiking = s.spikeUntilMs >= 0 && nowMs < s.spikeUntilMs;
    if (!spiking)
        s.spikeUntilMs = -1;
    s.pings.clear();
    for (int i = 0; i < kPingSamples; ++i) {
        // Both sets were drawn above, so a spike only chooses between them and leaves the
        // generator where it would have been.
        const double ms = spiking ? spike[i] : s.basePingMs * jitter[i];
        s.pings.append(QString::number(ms, 'f', 1));
    }
}

// The pointer refers into m_servers and holds until that list is changed. An unknown id gives
// null.
RelaySimulator::Server *RelaySimulator::findServer(const QString &id)
{
    const auto it = std::find_if(m_servers.begin(), m_servers.end(),
                                 [&](const Server &s) { return s.id == id; });
    return it == m_servers.end() ? nullptr : &*it;
}

RelaySimulator::Reply RelaySimulator::setCountry(const QJsonObject &body)
{
    const QJsonValue code = body.value("countryCode"_L1);
    const QJsonValue provider = body.value("provider"_L1);
    // Both fields are checked before anything is written, so a refused request leaves the old exit
    // in place. An empty provider is allowed, since the bare entry has one: "KZ" with "" becomes
    // "kz-ala1".
    if (!code.isString() || code.toString().isEmpty())
        return badRequest(u"\"countryCode\" must be a non-empty string"_s);
    if (!provider.isString())
        return badRequest(u"\"provider\" must be a string"_s);

    const QString lowerCode = code.toString().toLower();
    QString slug = u"x1"_s; // an exit the list does not name still gets a node
    for (const RouteEntry &r : kRoutes) {
        // The code is compared without regard to case, the provider exactly. "NL" with "vultr"
        // finds "ams1" and gives "nl-ams1"; "PL" with "ovh" finds nothing and gives "pl-x1".
        if (QString::fromLatin1(r.code).toLower() == lowerCode &&
            QString::fromLatin1(r.provider) == provider.toString()) {
            slug = QString::fromLatin1(r.slug);
            break;
        }
    }
    m_current = lowerCode + u'-' + slug;
    m_provider = provider.toString();
    return ok();
}

RelaySimulator::Reply RelaySimulator::setShare(const QJsonObject &body)
{
    const QJsonValue share = body.value("shareTraffic"_L1);
    // Checked by type because toBool() would quietly turn "yes" or 1 into false.
    if (!share.isBool())
        return badRequest(u"\"shareTraffic\" must be true or false"_s);
    m_share = share.toBool();
    return ok();
}

RelaySimulator::Reply RelaySimulator::setEbalka(const QJsonObject &body)
{
    const QJsonValue ebalka = body.value("ebalka"_L1);
    const QJsonValue ip = body.value("ip"_L1);
    if (!ebalka.isBool())
        return badRequest(u"\"ebalka\" must be true or false"_s);
    // Missing or null means the caller's own address.
    if (!ip.isUndefined() && !ip.isNull() && !ip.isString())
        return badRequest(u"\"ip\" must be null or a string"_s);
    // The address is checked for its type but not stored, so the flag changes the same way
    // whatever address was given.
    m_ebalka = ebalka.toBool();
    return ok();
}

RelaySimulator::Reply RelaySimulator::setFeature(const QJsonObject &body)
{
    const QJsonValue name = body.value("name"_L1);
    const QJsonValue value = body.value("value"_L1);
    if (!name.isString())
        return badRequest(u"\"name\" must be a string"_s);
    if (!value.isBool())
        return badRequest(u"\"value\" must be true or false"_s);
    for (Feature &f : m_features) {
        if (f.name == name.toString()) {
            f.value = value.toBool();
            return ok();
        }
    }
    // Reached when no name matches exactly; 404 sets this apart from the 400 for a badly typed
    // field.
    return error(404, u"no such feature: "_s + name.toString());
}

RelaySimulator::Reply RelaySimulator::adminAction(const QString &action, const QJsonObject &body)
{
    const QJsonValue iface = body.value("iface"_L1);
    if (!iface.isString())
        return badRequest(u"\"iface\" must be a string"_s);
    Server *s = findServer(iface.toString());
    if (!s)
        return error(404, u"no such server: "_s + iface.toString());

    const qint64 nowMs = now();
    if (action == "kill_by_id"_L1) {
        // A second kill during the hold must not overwrite the saved count with the zero already
        // in place. It does restart the hold from now.
        if (s->killedUntilMs < 0)
            s->usersBeforeKill = s->users;
        s->users = 0;
        s->killedUntilMs = nowMs + kKillHoldMs;
    } else if (action == "connect_by_id"_L1) {
        // While a kill holds, the newcomers wait for it to end.
        if (s->killedUntilMs >= 0)
            s->usersBeforeKill += kConnectBump;
        else
            s->users = std::min(s->users + kConnectBump, kMaxUsers);
    } else { // dpi_test_by_id
        // Replaces an earlier deadline, so a repeated test extends the spike. The pings themselves
        // change at the next poll.
        s->spikeUntilMs = nowMs + kDpiSpikeMs;
    }
    return ok();
}
