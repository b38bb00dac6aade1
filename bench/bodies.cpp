/*
 * Builds the JSON text of the relay's stats and routes answers by appending to one byte array,
 * with no JSON library involved. Every figure comes from a generator with a fixed seed, so equal
 * arguments give equal bytes. For stats, a seeded shuffle hands each server a distinct rank, and
 * each server then draws its own figures and is altered according to the poll asked for. Routes
 * walk a fixed city table in order and take only the numbers in their names from a shuffle.
 */
#include "bodies.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * 0x1.0p-53; }

    // Uniform in [0, n).
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t m_state;
};

// A fixed shuffle of 0 .. n-1.
std::vector<int> permutation(int n, std::uint64_t seed)
{
    // A negative n would turn into a huge size, so it counts as zero and gives an empty list.
    std::vector<int> order(size_t(std::max(n, 0)));
    std::iota(order.begin(), order.end(), 0);
    Random random(seed);
    // Fisher-Yates from the end: drawing from i + 1 places lets an element stay where it is.
    for (int i = n - 1; i > 0; --i)
        std::swap(order[size_t(i)], order[size_t(random.below(i + 1))]);
    return order;
}

constexpr std::array kCountries{"de", "nl", "fi", "us", "jp", "gb", "fr", "se", "tr", "kz"};
constexpr int kPingSamples = 5;
constexpr double kRelayUptimeS = 3 * 86400 + 4 * 3600 + 17 * 60 + 0.5;
constexpr double kPollSeconds = 3.0;

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

void appendNumberArray(QByteArray &out, qint64 a, qint64 b)
{
    out += '[' + number(a) + ',' + number(b) + ']';
}

void appendServer(QByteArray &out, int index, int rank, int servers, StatsPoll poll)
{
    // Each server draws from its own stream, so that a change to one leaves the others as they
    // were.
    Random random(0x5EED0000ull + std::uint64_t(index));
    // The order of the draws is part of the output: a draw added before the last one shifts every
    // figure after it.
    const char *country = kCountries[size_t(random.below(int(kCountries.size())))];
    const double basePing = 10.0 + random.unit() * 190.0;
    std::array<double, kPingSamples> pings{};
    for (double &ping : pings)
        ping = basePing * (0.85 + random.unit() * 0.45);
    const double perUserRate = 40000.0 + random.unit() * 120000.0;
    const double upShare = 0.1 + random.unit() * 0.2;
    qint64 uptime = qint64(random.unit() * 40 * 86400);

    const bool allChanged = poll == StatsPoll::AllChanged;
    // Flipping the lowest bit pairs ranks 0 and 1, 2 and 3, and so on, so user counts stay
    // distinct. With 5 servers, rank 4 has no partner and keeps its place.
    if (allChanged && (rank ^ 1) < servers)
        rank ^= 1; // trade places with the neighbour on the list
    const qint64 users = servers - rank;
    qint64 downRate = 2048 + qint64(double(users) * perUserRate);
    qint64 upRate = qint64(double(downRate) * upShare);
    qint64 downTotal = uptime * (users + 1) * 9000;
    qint64 upTotal = downTotal / 6;
    // The rates go up before the totals use them. The increments also change the rates of a server
    // that had no neighbour to trade with.
    if (allChanged) {
        // One poll later: more traffic, other rates, other pings.
        ++downRate;
        ++upRate;
        downTotal += qint64(double(downRate) * kPollSeconds);
        upTotal += qint64(double(upRate) * kPollSeconds);
        uptime += qint64(kPollSeconds);
        for (double &ping : pings)
            ping += 0.7;
    } else if (poll == StatsPoll::OnePing && index == servers / 2) {
        // Pings are written with one decimal, so a step of 0.7 always shows: 50.04 gives 50.0,
        // then 50.7.
        pings[0] += 0.7;
    }

    // Members in the order the simulator writes them (sorted by name).
    out += "\"srv-" + QByteArray::number(index).rightJustified(5, '0') + "\":{";
    out += "\"connected\":" + number(users);
    out += ",\"country\":\"" + QByteArray(country) + '"';
    out += ",\"ping\":[";
    for (int i = 0; i < kPingSamples; ++i) {
        if (i > 0)
            out += ',';
        out += '"' + QByteArray::number(pings[size_t(i)], 'f', 1) + '"';
    }
    out += "],\"speed\":";
    appendNumberArray(out, downRate, upRate);
    out += ",\"traffic\":";
    appendNumberArray(out, downTotal, upTotal);
    out += ",\"uptime\":" + number(uptime) + '}';
}

// These strings go into the JSON unescaped, so they must hold no quotes, backslashes or control
// characters.
struct City
{
    const char *code;
    const char *name;
    const char *provider;
};

// A few names outside Latin-1, which the sort must normalise before comparing.
constexpr std::array kCities{
    City{"de", "Frankfurt", "hetzner"}, City{"nl", "Amsterdam", "vultr"},
    City{"fi", "Helsinki", "hetzner"},  City{"us", "New York", "digitalocean"},
    City{"us", "Los Angeles", "vultr"}, City{"gb", "London", "ovh"},
    City{"fr", "Paris", "ovh"},         City{"se", "Stockholm", "aeza"},
    City{"jp", "東京", "vultr"},        City{"tr", "Istanbul", "aeza"},
    City{"vn", "Hà Nội", "viettel"},    City{"ch", "Zürich", "init7"},
};

} // namespace

QByteArray statsBody(int servers, StatsPoll poll)
{
    // The seed does not depend on the poll, so bodies of one size start from the same ranks and
    // differ only by what the poll changes.
    const std::vector<int> ranks = permutation(servers, 0xC0FFEEull);
    QByteArray out;
    out.reserve(qsizetype(servers) * 160 + 64);
    out += "{\"servers\":{";
    for (int i = 0; i < servers; ++i) {
        if (i > 0)
            out += ',';
        appendServer(out, i, ranks[size_t(i)], servers, poll);
    }
    // The relay's own uptime is 274620.5, or 274623.5 when all changed; for one changed ping it
    // must stay put.
    const double uptime = kRelayUptimeS + (poll == StatsPoll::AllChanged ? kPollSeconds : 0.0);
    out += "},\"uptime\":" + QByteArray::number(uptime, 'f', 1) + '}';
    return out;
}

QByteArray routesBody(int entries, RoutesShape shape)
{
    const std::vector<int> numbers = permutation(entries, 0x50A7ull);
    const bool object = shape == RoutesShape::Object;
    QByteArray out;
    out.reserve(qsizetype(entries) * 72 + 2);
    out += object ? '{' : '[';
    for (int i = 0; i < entries; ++i) {
        const City &city = kCities[size_t(i) % kCities.size()];
        // The brackets matter: city.name + ' ' alone would be pointer arithmetic. The shuffled
        // numbers run from 1 to entries, each used once, so no two names are equal.
        const QByteArray name = city.name + (' ' + QByteArray::number(numbers[size_t(i)] + 1));
        const QByteArray code = '"' + QByteArray(city.code) + '"';
        if (i > 0)
            out += ',';
        if (object) {
            // Cities repeat every 12 entries; the index keeps member names unique, as in de-0000
            // and de-0012.
            out += '"' + QByteArray(city.code) + '-' +
                   QByteArray::number(i).rightJustified(4, '0') + "\":";
            // Even entries are plain names. Of the objects, entries 1, 5, 9 carry a code and 3, 7,
            // 11 do not.
            if (i % 2 == 0) {
                out += '"' + name + '"';
                continue;
            }
            out += "{\"name\":\"" + name + "\",\"provider\":\"" + city.provider + '"';
            if (i % 4 == 1)
                out += ",\"code\":" + code; // overrides the member name
            out += '}';
        } else if (i % 4 == 0) {
            // Twelve cities divide evenly by four, so the bare codes are de, us and jp over and
            // over.
            out += code;
        } else {
            out += "{\"code\":" + code + ",\"name\":\"" + name + "\",\"provider\":\"" +
                   city.provider + "\"}";
        }
    }
    out += object ? '}' : ']';
    return out;
}
