#include "routes.h"

#include "json.h"
#include "text.h"

#include <QStringBuilder>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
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
// An ASCII unit c shifted by kFlagShift is the UTF-16 pair kAsciiFlagHigh,
// kAsciiFlagLowBase + c.
constexpr char16_t kAsciiFlagHigh = QChar::highSurrogate(kFlagShift);
constexpr char16_t kAsciiFlagLowBase = QChar::lowSurrogate(kFlagShift);
static_assert(QChar::highSurrogate(kFlagShift + 0x7F) == kAsciiFlagHigh &&
              QChar::lowSurrogate(kFlagShift + 0x7F) == kAsciiFlagLowBase + 0x7F);

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
}

// Writes the flag of an upper-cased code at `out`, at most two units per unit
// of `upper`, and returns the end.
char16_t *writeFlag(QStringView upper, char16_t *out)
{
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
        if (QChar::requiresSurrogates(shifted)) {
            *out++ = QChar::highSurrogate(shifted);
            *out++ = QChar::lowSurrogate(shifted);
        } else {
            *out++ = char16_t(shifted);
        }
    }
    return out;
}

// The first twelve UTF-16 units of a text as numbers that order like their
// scalars; a shorter text is padded with zeros, so equal numbers decide nothing.
struct ScalarPrefix
{
    std::array<quint64, 3> words{};

    explicit ScalarPrefix(QStringView text)
    {
        const qsizetype size = std::min(text.size(), qsizetype(4 * words.size()));
        for (qsizetype i = 0; i < size; ++i)
            words[size_t(i / 4)] |= quint64(scalarOrderKey(text[i].unicode()))
                                    << (48 - 16 * (i % 4));
    }

    // Negative, zero or positive like strcmp.
    [[nodiscard]] int compare(const ScalarPrefix &other) const
    {
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] != other.words[i])
                return words[i] < other.words[i] ? -1 : 1;
        }
        return 0;
    }
};

// The code of a route before it is written: the UTF-8 of an ASCII code, which
// upper-cases on the way into the block, or else the code already upper-cased.
struct PendingCode
{
    std::optional<std::string_view> ascii;
    QString upper; // when `ascii` is empty

    // From a UTF-8 text, upper-cased `times` times, as the rules apply it.
    static PendingCode fromUtf8(std::string_view text, int times = 1)
    {
        if (isAscii(text))
            return {text, {}}; // ASCII upper case is done at once
        QString upper = json::toQString(text);
        for (int i = 0; i < times; ++i)
            upper = upperCased(upper);
        return {std::nullopt, upper};
    }

    [[nodiscard]] qsizetype size() const { return ascii ? qsizetype(ascii->size()) : upper.size(); }

    [[nodiscard]] QString writeTo(TextBlock &block) const
    {
        if (!ascii)
            return block.add(upper);
        if (block.room() < size())
            return upperCased(json::toQString(*ascii));
        return block.finish(std::transform(ascii->begin(), ascii->end(), block.start(), [](char c) {
            return char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }));
    }
};

// One text of a route: its UTF-8 as received, or the route's code, or nothing.
struct PendingText
{
    std::optional<std::string_view> utf8;

    [[nodiscard]] qsizetype units(qsizetype codeSize) const
    {
        return utf8 ? TextBlock::unitsFor(*utf8) : codeSize;
    }
};

// Fills `route` with texts that share one block.
void buildRoute(Route &route, const PendingCode &pendingCode, std::optional<PendingText> provider,
                const PendingText &name)
{
    const qsizetype codeSize = pendingCode.size();
    // An ASCII code is upper case already and flags as it is; any other is
    // upper-cased once more, as the flag of any text is.
    const QString otherUpper = pendingCode.ascii ? QString() : upperCased(pendingCode.upper);
    const qsizetype flagUnits = 2 * (pendingCode.ascii ? codeSize : otherUpper.size()) + 1;
    const qsizetype providerUnits = provider ? provider->units(codeSize) : 0;
    const qsizetype nameUnits = name.units(codeSize);
    const int texts = 3 + (provider && provider->utf8 ? 1 : 0) + (name.utf8 ? 1 : 0);
    TextBlock block(2 * (codeSize + providerUnits + nameUnits) + 2 + flagUnits, texts);

    route.code = pendingCode.writeTo(block);
    const auto write = [&](const PendingText &text) {
        return text.utf8 ? block.addUtf8(*text.utf8) : route.code;
    };
    if (provider)
        route.provider = write(*provider);
    route.name = write(name);
    route.id = block.add({route.code, route.provider, route.name});
    const QStringView flagSource = pendingCode.ascii ? QStringView(route.code) : otherUpper;
    if (block.room() < 2 * flagSource.size()) {
        route.flag = flagEmoji(route.code);
    } else if (pendingCode.ascii) {
        // Every ASCII unit shifts past U+FFFF, to a pair whose high half is the same.
        char16_t *out = block.start();
        for (QChar unit : flagSource) {
            *out++ = kAsciiFlagHigh;
            *out++ = char16_t(kAsciiFlagLowBase + unit.unicode());
        }
        route.flag = block.finish(out);
    } else {
        route.flag = block.finish(writeFlag(flagSource, block.start()));
    }
}

// Appends at most one route for one entry of the body; `key` is the member name
// when the body is an object, null for an array. The key is decoded only for an
// entry that uses it.
void appendRoute(const std::string_view *key, json::Element value, QList<Route> &routes)
{
    switch (value.type()) {
    case json::Type::STRING: {
        const std::string_view text = value.get_string().value_unsafe();
        const PendingCode code =
            key && !key->empty() ? PendingCode::fromUtf8(*key) : PendingCode::fromUtf8(text);
        buildRoute(routes.emplaceBack(), code, std::nullopt, PendingText{text});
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
        const auto text = [](const std::optional<json::Element> &member) -> PendingText {
            std::string_view utf8;
            if (member && member->get(utf8) == simdjson::SUCCESS)
                return {utf8};
            return {std::nullopt};
        };
        const PendingText codeText = text(code);
        // Without a code of its own, the entry takes the member name upper-cased,
        // then upper-cased again as any code is.
        const PendingCode routeCode = codeText.utf8 ? PendingCode::fromUtf8(*codeText.utf8)
                                      : key         ? PendingCode::fromUtf8(*key, 2)
                                                    : PendingCode{std::string_view(), {}};
        buildRoute(routes.emplaceBack(), routeCode, text(provider), text(name));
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
    return Route{code % provider % name, code, provider, name, flagEmoji(code)};
}

QString flagEmoji(const QString &code)
{
    const QString upper = upperCased(code);
    QString flag(2 * upper.size(), Qt::Uninitialized);
    flag.truncate(writeFlag(upper, reinterpret_cast<char16_t *>(flag.data())) -
                  reinterpret_cast<const char16_t *>(flag.constData()));
    return flag;
}

QList<Route> parseRoutes(QByteArrayView body)
{
    QList<Route> routes;
    json::ParserLease lease(body.size());
    json::Element root;
    if (!json::parse(lease.parser(), body, root))
        return routes;

    simdjson::dom::object object;
    simdjson::dom::array array;
    if (root.get(object) == simdjson::SUCCESS) {
        const std::vector<Member> members = distinctMembers(object);
        routes.reserve(qsizetype(members.size()));
        for (const auto &[key, value] : members)
            appendRoute(&key, value, routes);
    } else if (root.get(array) == simdjson::SUCCESS) {
        routes.reserve(qsizetype(array.size()));
        for (json::Element value : array)
            appendRoute(nullptr, value, routes);
    }

    // Sort by the NFC forms of the names, normalised once, keeping equal names in
    // order. Most pairs differ in their first units, which are compared as
    // numbers without a look at the names themselves.
    struct Position
    {
        ScalarPrefix prefix;
        QStringView key;
        qsizetype index;
    };
    std::vector<QString> normalised; // only the names that NFC changes
    std::vector<Position> order;
    order.reserve(size_t(routes.size()));
    for (qsizetype i = 0; i < routes.size(); ++i) {
        QStringView key = routes.at(i).name;
        if (!isTriviallyNfc(key)) {
            // A view stays valid as the vector grows: moving a QString keeps its characters.
            normalised.push_back(nfc(routes.at(i).name));
            key = normalised.back();
        }
        order.push_back({ScalarPrefix(key), key, i});
    }
    std::stable_sort(order.begin(), order.end(), [](const Position &a, const Position &b) {
        const int byPrefix = a.prefix.compare(b.prefix);
        return byPrefix != 0 ? byPrefix < 0 : compareScalars(a.key, b.key) < 0;
    });
    // Each route moves once, straight to its place, following the cycles of the
    // order: no second list, whose size would have to be claimed from the system anew.
    for (size_t start = 0; start < order.size(); ++start) {
        if (order[start].index < 0)
            continue;
        Route first = std::move(routes[qsizetype(start)]);
        size_t at = start;
        while (true) {
            const qsizetype from = order[at].index;
            order[at].index = -1;
            if (size_t(from) == start) {
                routes[qsizetype(at)] = std::move(first);
                break;
            }
            routes[qsizetype(at)] = std::move(routes[from]);
            at = size_t(from);
        }
    }
    return routes;
}
