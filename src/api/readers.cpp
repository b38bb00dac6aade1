#include "readers.h"

#include "json.h"
#include "text.h"

#include <map>
#include <string_view>
#include <vector>

namespace {

using json::Element;
using json::Type;

constexpr std::string_view kUser = "user";
constexpr std::string_view kCurrent = "current";
constexpr std::string_view kEbalka = "ebalka";
constexpr std::string_view kUserData = "user_data";
constexpr std::string_view kFeatures = "features";
constexpr std::string_view kProvider = "provider";
constexpr std::string_view kShare = "share";
constexpr std::string_view kName = "name";
constexpr std::string_view kDesc = "desc";
constexpr std::string_view kValue = "value";
constexpr std::string_view kUptime = "uptime";
constexpr std::string_view kServers = "servers";
constexpr std::string_view kConnected = "connected";
constexpr std::string_view kTraffic = "traffic";
constexpr std::string_view kPing = "ping";
constexpr std::string_view kSpeed = "speed";
constexpr std::string_view kCountry = "country";

// A field that may be absent: null or a missing key is absent, any other value
// must read as T. Repeated keys are each checked; the last one wins.
template<typename T, typename Read> bool readOptional(Element e, std::optional<T> &out, Read read)
{
    if (e.is_null()) {
        out.reset();
        return true;
    }
    T value{};
    if (!read(e, value))
        return false;
    out = std::move(value);
    return true;
}

template<typename List, typename Read> bool readList(Element e, List &out, Read read)
{
    simdjson::dom::array array;
    if (e.get(array) != simdjson::SUCCESS)
        return false;
    out.clear();
    out.reserve(qsizetype(array.size()));
    for (Element item : array) {
        typename List::value_type value{};
        if (!read(item, value))
            return false;
        out.append(std::move(value));
    }
    return true;
}

bool readUserData(Element e, UserData &out)
{
    simdjson::dom::object object;
    if (e.get(object) != simdjson::SUCCESS)
        return false;
    for (auto [key, value] : object) {
        if (key == kShare && !readOptional(value, out.share, json::readBool))
            return false;
    }
    return true;
}

bool readFeature(Element e, Feature &out)
{
    simdjson::dom::object object;
    if (e.get(object) != simdjson::SUCCESS)
        return false;
    bool hasName = false, hasDesc = false, hasValue = false;
    for (auto [key, value] : object) {
        bool ok = true;
        if (key == kName)
            ok = hasName = json::readText(value, out.name);
        else if (key == kDesc)
            ok = hasDesc = json::readText(value, out.desc);
        else if (key == kValue)
            ok = hasValue = json::readBool(value, out.value);
        if (!ok)
            return false;
    }
    return hasName && hasDesc && hasValue;
}

// The texts of one server, found while its members are read and decoded into
// one block after: a server's texts live and die with its record.
struct ServerTexts
{
    std::optional<std::string_view> country;
    bool hasPing = false;
    std::vector<std::string_view> ping; // kept from server to server for its capacity
};

bool readTextViews(Element e, std::vector<std::string_view> &out)
{
    simdjson::dom::array array;
    if (e.get(array) != simdjson::SUCCESS)
        return false;
    out.clear();
    for (Element item : array) {
        std::string_view text;
        if (item.get(text) != simdjson::SUCCESS)
            return false;
        out.push_back(text);
    }
    return true;
}

// Reads all but the texts of a server, whose UTF-8 it leaves in `texts`.
bool readServerDetail(Element e, ServerDetail &out, ServerTexts &texts)
{
    simdjson::dom::object object;
    if (e.get(object) != simdjson::SUCCESS)
        return false;
    const auto numbers = [](Element v, QList<double> &list) {
        return readList(v, list, json::readNumber);
    };
    texts.country.reset();
    texts.hasPing = false;
    for (auto [key, value] : object) {
        bool ok = true;
        if (key == kConnected) {
            ok = readOptional(value, out.connected, json::readInteger);
        } else if (key == kTraffic) {
            ok = readOptional(value, out.traffic, numbers);
        } else if (key == kUptime) {
            ok = readOptional(value, out.uptime, json::readNumber);
        } else if (key == kPing) {
            texts.hasPing = !value.is_null();
            ok = !texts.hasPing || readTextViews(value, texts.ping);
        } else if (key == kSpeed) {
            ok = readOptional(value, out.speed, numbers);
        } else if (key == kCountry) {
            std::string_view country;
            if (value.is_null()) {
                texts.country.reset();
            } else {
                ok = value.get(country) == simdjson::SUCCESS;
                texts.country = country;
            }
        }
        if (!ok)
            return false;
    }
    return true;
}

bool readServerMap(Element e, QMap<QString, ServerDetail> &out)
{
    simdjson::dom::object object;
    if (e.get(object) != simdjson::SUCCESS)
        return false;
    // Built as a std::map, so that each detail is moved in rather than copied; with
    // the end as the hint, a body that lists its servers in id order (as writers
    // that sort their keys do) is inserted without a search.
    std::map<QString, ServerDetail> servers;
    ServerTexts texts;
    for (auto [key, value] : object) {
        ServerDetail detail;
        if (!readServerDetail(value, detail, texts))
            return false;
        qsizetype units = TextBlock::unitsFor(key);
        if (texts.country)
            units += TextBlock::unitsFor(*texts.country);
        if (texts.hasPing) {
            for (std::string_view ping : texts.ping)
                units += TextBlock::unitsFor(ping);
        }
        TextBlock block(units,
                        1 + (texts.country ? 1 : 0) + (texts.hasPing ? int(texts.ping.size()) : 0));
        QString id = block.addUtf8(key);
        if (texts.country)
            detail.country = block.addUtf8(*texts.country);
        if (texts.hasPing) {
            QStringList &ping = detail.ping.emplace();
            ping.reserve(qsizetype(texts.ping.size()));
            for (std::string_view text : texts.ping)
                ping.append(block.addUtf8(text));
        }
        servers.insert_or_assign(servers.end(), std::move(id), std::move(detail));
    }
    out = QMap<QString, ServerDetail>(std::move(servers));
    return true;
}

// Hands each member of the top-level object to `read`.
template<typename Record, typename Read> std::optional<Record> readObject(Element root, Read read)
{
    simdjson::dom::object object;
    if (root.get(object) != simdjson::SUCCESS)
        return std::nullopt;
    Record record;
    for (auto [key, value] : object) {
        if (!read(key, value, record))
            return std::nullopt;
    }
    return record;
}

// Parses the body and reads its top-level object.
template<typename Record, typename Read>
std::optional<Record> readBody(QByteArrayView body, Read read)
{
    json::ParserLease lease(body.size());
    simdjson::dom::parser &parser = lease.parser();
    Element root;
    bool hadBigIntegers = false;
    if (!json::parse(parser, body, root, &hadBigIntegers))
        return std::nullopt;
    std::optional<Record> record = readObject<Record>(root, read);
    // A big integer is no 64-bit integer, yet its nearest double may be one
    // (-9223372036854775809 rounds to -2^63). A second reading, with every big
    // integer beyond any integer range, lets the integer fields refuse them.
    if (record && hadBigIntegers &&
        !(json::parseWithBigIntegers(parser, body, root, json::BigIntegers::OutOfRange) &&
          readObject<Record>(root, read)))
        return std::nullopt;
    return record;
}

} // namespace

std::optional<UserProfile> readUserProfile(QByteArrayView body)
{
    return readBody<UserProfile>(body, [](std::string_view key, Element value, UserProfile &p) {
        if (key == kUser)
            return readOptional(value, p.user, json::readText);
        if (key == kCurrent)
            return readOptional(value, p.current, json::readText);
        if (key == kEbalka)
            return readOptional(value, p.ebalka, json::readBool);
        if (key == kUserData)
            return readOptional(value, p.userData, readUserData);
        if (key == kFeatures)
            return readOptional(value, p.features, [](Element v, QList<Feature> &list) {
                return readList(v, list, readFeature);
            });
        if (key == kProvider)
            return readOptional(value, p.provider, json::readText);
        return true;
    });
}

std::optional<ServerStats> readServerStats(QByteArrayView body)
{
    return readBody<ServerStats>(body, [](std::string_view key, Element value, ServerStats &s) {
        if (key == kUptime)
            return readOptional(value, s.uptime, json::readNumber);
        if (key == kServers)
            return readOptional(value, s.servers, readServerMap);
        return true;
    });
}
