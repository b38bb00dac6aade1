/*
 * Each target feeds raw input to the application's readers or formatters and checks properties
 * that must hold for whatever bytes arrive, rather than comparing with expected output. Input that
 * a reader turns down is a valid outcome and ends the target quietly. A property that does not
 * hold goes through one shared check, which prints its description and aborts, so that the fuzzer
 * or the replay sees a crash.
 */
#include "fuzz_targets.h"

#include "api/readers.h"
#include "api/routes.h"
#include "api/text.h"
#include "display/card_texts.h"
#include "display/formatters.h"

#include <QList>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Unlike assert, this also works in builds with NDEBUG defined.
void require(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// True when the text holds no unpaired surrogate, so that it is valid UTF-16.
bool isWellFormed(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is stepped over as a whole, so any surrogate met by the next branch stands
        // alone: a low one without a high one before it, or a high one at the end.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

bool endsWithUnit(const QString &text)
{
    return text.endsWith(u"GB") || text.endsWith(u"MB") || text.endsWith(u"KB") ||
           text.endsWith(u'B');
}

} // namespace

namespace fuzz {

void readProfile(QByteArrayView input)
{
    const std::optional<UserProfile> profile = readUserProfile(input);
    if (!profile)
        return;
    // Reading is deterministic and a record equals itself.
    require(readUserProfile(input) == profile, "profile reads the same twice");
}

void readStats(QByteArrayView input)
{
    const std::optional<ServerStats> stats = readServerStats(input);
    if (!stats)
        return;
    require(readServerStats(input) == stats, "stats read the same twice");
    // A missing uptime is formatted as 0.0, so the check runs either way.
    require(!formatUptime(stats->uptime.value_or(0.0)).isEmpty(), "uptime has a text");
    if (!stats->servers)
        return;
    for (auto it = stats->servers->cbegin(); it != stats->servers->cend(); ++it) {
        const ServerCardTexts texts = cardTexts(ServerItem{it.key(), it.value()});
        require(texts.headerTitle.endsWith(it.key()), "card title ends with the server id");
        require(endsWithUnit(texts.downTraffic) && endsWithUnit(texts.upTraffic),
                "traffic has a unit");
    }
}

void parseRoutesBody(QByteArrayView input)
{
    const QList<Route> routes = parseRoutes(input);
    for (qsizetype i = 0; i < routes.size(); ++i) {
        const Route &route = routes.at(i);
        require(route.id == route.code + route.provider + route.name, "id joins the three texts");
        require(route.flag == flagEmoji(route.code), "flag comes from the code");
        require(isWellFormed(route.flag), "flag is well-formed");
        // Comparing neighbours is enough to prove the order of the whole list; equal names may
        // follow each other.
        if (i > 0)
            require(compareTextScalars(routes.at(i - 1).name, route.name) <= 0, "sorted by name");
    }
}

void averagePingTexts(QByteArrayView input)
{
    QStringList texts;
    qsizetype from = 0;
    // With <= the empty piece after a final newline counts too: "5\n" gives "5" and "", and empty
    // input gives one empty text.
    while (from <= input.size()) {
        qsizetype to = from;
        while (to < input.size() && input[to] != '\n')
            ++to;
        texts.append(QString::fromUtf8(input.sliced(from, to - from)));
        from = to + 1;
    }
    const double average = averagePing(texts);
    // NaN fails every ordered comparison, so a colour chosen by thresholds needs this case pinned
    // down. Infinity is left out of the decimals check below.
    require(!std::isnan(average) || pingColor(average) == PingColor::Red, "not a number is red");
    if (std::isfinite(average))
        require(formatFixed(average, 3).contains(u'.'), "an average has three decimals");
}

void formatters(QByteArrayView input)
{
    // Bytes that do not fill a last double are skipped here: 20 bytes give values at offsets 0 and
    // 8. The text checks below still use the whole input.
    for (qsizetype at = 0; at + qsizetype(sizeof(double)) <= input.size(); at += sizeof(double)) {
        double value;
        // The input need not be aligned for a double, so the bytes are copied. Any bit pattern can
        // turn up, NaN and infinities included.
        std::memcpy(&value, input.data() + at, sizeof value);
        require(endsWithUnit(formatBytes(value)), "bytes have a unit");
        require(!formatUptime(value).isEmpty(), "uptime has a text");
        // The value's first byte also picks the number of decimals, from 0 to 17: byte 200 gives
        // 200 % 18 = 2.
        require(!formatFixed(value, int(quint8(input[at]) % 18)).isEmpty(), "fixed has a text");
    }
    const QString text = QString::fromUtf8(input);
    const QString flag = flagEmoji(text);
    require(isWellFormed(flag), "a flag is well-formed");
    require(!text.isEmpty() || flag.isEmpty(), "an empty code has an empty flag");
    // A flag symbol outside the basic plane takes two UTF-16 units, hence the factor 2. The bound
    // uses the upper-cased text because upper-casing can lengthen it, as "ß" becomes "SS".
    require(flag.size() <= 2 * upperCased(text).size(), "one symbol at most per scalar");
    require(countryFlag(text) == flag, "a country flag is the flag of its code");
}

} // namespace fuzz
