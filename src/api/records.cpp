/*
 * Compares the records by value, with texts equal when their NFC forms match, so "é" as one scalar
 * equals "e" followed by a combining acute. Records that hold others reach them through these same
 * operators: ServerItem and the map entries of ServerStats both go through the one for
 * ServerDetail. An absent field equals only another absent one, so a missing text differs from an
 * empty one.
 */
#include "records.h"

#include "text.h"

#include <algorithm>

namespace {

bool optionalTextEquals(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Presence matches by here, so an empty `a` means both are absent and neither is dereferenced.
    return !a || textEquals(*a, *b);
}

bool optionalTextListEquals(const std::optional<QStringList> &a,
                            const std::optional<QStringList> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    // With both ends given, lengths count too: {"5"} against {"5", "7"} is false, without reading
    // past the shorter list.
    return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                      [](const QString &x, const QString &y) { return textEquals(x, y); });
}

// Not QList's own ==, which compares doubles bytewise and so tells -0 from 0.
bool optionalNumberListEquals(const std::optional<QList<double>> &a,
                              const std::optional<QList<double>> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // A NaN equals nothing, so a list holding one differs even from itself.
    return !a || std::equal(a->begin(), a->end(), b->begin(), b->end());
}

} // namespace

bool operator==(const Feature &a, const Feature &b)
{
    return textEquals(a.name, b.name) && textEquals(a.desc, b.desc) && a.value == b.value;
}

bool operator==(const UserProfile &a, const UserProfile &b)
{
    // `features` compares in list order, so the same switches reordered make a different profile.
    return optionalTextEquals(a.user, b.user) && optionalTextEquals(a.current, b.current) &&
           a.ebalka == b.ebalka && a.userData == b.userData && a.features == b.features &&
           optionalTextEquals(a.provider, b.provider);
}

bool operator==(const ServerDetail &a, const ServerDetail &b)
{
    return a.connected == b.connected && optionalNumberListEquals(a.traffic, b.traffic) &&
           a.uptime == b.uptime && optionalTextListEquals(a.ping, b.ping) &&
           optionalNumberListEquals(a.speed, b.speed) && optionalTextEquals(a.country, b.country);
}

bool operator==(const ServerStats &a, const ServerStats &b)
{
    if (a.uptime != b.uptime || a.servers.has_value() != b.servers.has_value())
        return false;
    if (!a.servers)
        return true;
    // Pairs entries by position in key order, not by lookup; QMap's own == would compare ids
    // without NFC.
    return std::equal(a.servers->keyValueBegin(), a.servers->keyValueEnd(),
                      b.servers->keyValueBegin(), b.servers->keyValueEnd(),
                      [](const auto &x, const auto &y) {
                          return textEquals(x.first, y.first) && x.second == y.second;
                      });
}

bool operator==(const Route &a, const Route &b)
{
    return textEquals(a.id, b.id) && textEquals(a.code, b.code) &&
           textEquals(a.provider, b.provider) && textEquals(a.name, b.name) &&
           textEquals(a.flag, b.flag);
}

bool operator==(const ServerItem &a, const ServerItem &b)
{
    return textEquals(a.id, b.id) && a.detail == b.detail;
}
