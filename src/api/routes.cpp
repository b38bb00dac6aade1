#include "routes.h"

#include "json.h"
#include "text.h"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kCode = "code";
constexpr std::string_view kName = "name";
constexpr std::string_view kProvider = "provider";

constexpr char32_t kFlagShift = 0x1F1A5; // 'A' + kFlagShift is REGIONAL INDICATOR SYMBOL LETTER A
constexpr char32_t kLastScalar = 0x10FFFF;

// Upper-cases a UTF-8 text; ASCII, the usual case for member names, in one pass
// and one allocation, where decoding and then upper-casing would take two.
QString upperCasedUtf8(std::string_view text)
{
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
    if (!ascii)
        return upperCased(json::toQString(text));
    QString upper(qsizetype(text.size()), Qt::Uninitialized);
    std::transform(text.begin(), text.end(), upper.begin(),
                   [](char c) { return QChar(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return upper;
}

// Appends at most one route for one entry of the body; `key` is the member name
// when the body is an object. The key is decoded only for an entry that uses it.
void appendRoute(std::optional<std::string_view> key, json::Element value, QList<Route> &routes)
{
    const auto provisionalCode = [&key] { return key ? upperCasedUtf8(*key) : QString(); };
    switch (value.type()) {
    case json::Type::STRING: {
        QString text;
        (void)json::readText(value, text);
        QString code = provisionalCode();
        if (code.isEmpty())
            code = upperCased(text);
        routes.append(makeRoute(code, QString(), text));
        return;
    }
    case json::Type::OBJECT: {
        // The last occurrence of a member decides, even when it is no text.
        std::optional<json::Element> code, name, provider;
        // Held in a local: a range-for over the temporary result would outlive it.
        const simdjson::dom::object object = value.get_object().value_unsafe();
        for (auto [member, memberValue] : object) {
            if (member == kCode)
                code = memberValue;
            else if (member == kName)
                name = memberValue;
            else if (member == kProvider)
                provider = memberValue;
        }
        std::string_view codeText;
        const QString routeCode = code && code->get(codeText) == simdjson::SUCCESS
                                      ? upperCasedUtf8(codeText)
                                      : upperCased(provisionalCode());
        const auto textOrCode = [&routeCode](const std::optional<json::Element> &member) {
            QString text;
            return member && json::readText(*member, text) ? text : routeCode;
        };
        routes.append(makeRoute(routeCode, textOrCode(provider), textOrCode(name)));
        return;
    }
    default:
        return;
    }
}

using Member = std::pair<std::string_view, json::Element>;

// Adds a member to `members`, or gives its value to the one of the same name;
// `place` is that one's index plus one, 0 while the name is new.
template<typename Place>
void addMember(std::vector<Member> &members, Place &place, std::string_view key,
               json::Element value)
{
    if (place == 0) {
        members.emplace_back(key, value);
        place = Place(members.size());
    } else {
        members[place - 1].second = value;
    }
}

// The members of the body's object, a repeated name standing for one entry: the
// value of its last occurrence, in the place of its first.
std::vector<Member> distinctMembers(simdjson::dom::object object)
{
    const size_t count = object.size();
    std::vector<Member> members;
    members.reserve(count);
    // Open addressing, at most half full: one allocation for all the names. The
    // parser takes at most 4 GiB, so places fit 32 bits.
    size_t capacity = 16;
    while (capacity < 2 * count)
        capacity *= 2;
    std::vector<quint32> places(capacity, 0);
    const size_t mask = capacity - 1;
    // std::hash is not seeded, so a relay could send names that all collide. Past
    // a few probes per name on average, a tree takes over, which no names slow down.
    size_t probeBudget = 4 * count + 64;
    for (auto [key, value] : object) {
        const size_t hash = std::hash<std::string_view>{}(key);
        size_t slot = hash & mask;
        while (places[slot] != 0 && members[places[slot] - 1].first != key) {
            if (probeBudget-- == 0) {
                std::map<std::string_view, size_t> byName;
                members.clear();
                for (auto [name, nameValue] : object)
                    addMember(members, byName[name], name, nameValue);
                return members;
            }
            slot = (slot + 1) & mask;
        }
        addMember(members, places[slot], key, value);
    }
    return members;
}

} // namespace

Route makeRoute(const QString &code, const QString &provider, const QString &name)
{
    return Route{code + provider + name, code, provider, name, flagEmoji(code)};
}

QString flagEmoji(const QString &code)
{
    const QString upper = upperCased(code);
    QString flag;
    flag.reserve(upper.size() * 2);
    for (qsizetype i = 0; i < upper.size(); ++i) {
        const QChar unit = upper.at(i);
        char32_t scalar = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < upper.size() && upper.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(unit, upper.at(i + 1));
            ++i;
        } else if (unit.isSurrogate()) {
            continue; // a lone surrogate is not a scalar value
        }
        const char32_t shifted = scalar + kFlagShift;
        if (shifted > kLastScalar)
            continue;
        const char16_t pair[2] = {QChar::highSurrogate(shifted), QChar::lowSurrogate(shifted)};
        if (QChar::requiresSurrogates(shifted))
            flag.append(QStringView(pair, 2));
        else
            flag.append(QChar(char16_t(shifted)));
    }
    return flag;
}

QList<Route> parseRoutes(QByteArrayView body)
{
    QList<Route> routes;
    simdjson::dom::parser parser;
    json::Element root;
    if (!json::parse(parser, body, root))
        return routes;

    simdjson::dom::object object;
    simdjson::dom::array array;
    if (root.get(object) == simdjson::SUCCESS) {
        const std::vector<Member> members = distinctMembers(object);
        for (const auto &[key, value] : members)
            appendRoute(key, value, routes);
    } else if (root.get(array) == simdjson::SUCCESS) {
        for (json::Element value : array)
            appendRoute(std::nullopt, value, routes);
    }

    // Sort by the NFC forms of the names, normalised once, keeping equal names in order.
    std::vector<QString> keys;
    keys.reserve(size_t(routes.size()));
    for (const Route &route : routes)
        keys.push_back(nfc(route.name));
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return compareScalars(keys[size_t(a)], keys[size_t(b)]) < 0;
    });
    QList<Route> sorted;
    sorted.reserve(routes.size());
    for (qsizetype index : order)
        sorted.append(std::move(routes[index]));
    return sorted;
}
