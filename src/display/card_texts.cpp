/*
 * Builds the strings and the ping colour of a server card from one record, each value by a
 * function of its own that depends on nothing but its arguments. cardTexts calls them together and
 * takes the plain header title; the bounded, isolated one comes only from cardShownHeaderTitle.
 */
#include "card_texts.h"

#include "shown_text.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<double> rowValue(const std::optional<QList<double>> &values, qsizetype row)
{
    // Only the upper end is checked, so row must not be negative. With a one-entry list the down
    // row has a figure and the up row is absent.
    if (!values || row >= values->size())
        return std::nullopt;
    return values->at(row);
}

QString speedText(const std::optional<QList<double>> &speed, qsizetype row)
{
    // formatBytes has already added the unit: 1536.0 gives "1.5KB", then "1.5KB/s".
    return formatBytes(rowValue(speed, row)) + u"/s"_s;
}

} // namespace

QString cardHeaderTitle(const ServerItem &item)
{
    return countryFlag(item.detail.country) + u' ' + item.id;
}

QString cardShownHeaderTitle(const ServerItem &item)
{
    return isolated(shownCountryFlag(item.detail.country)) + u' ' + isolated(shownText(item.id));
}

QString cardUsersText(const ServerDetail &d)
{
    return QString::number(d.connected.value_or(0)) + u" users"_s;
}

QString cardTrafficText(const ServerDetail &d, qsizetype row)
{
    return formatBytes(rowValue(d.traffic, row));
}

QString cardSpeedText(const ServerDetail &d, qsizetype row)
{
    return speedText(d.speed, row);
}

QString cardPingText(const ServerDetail &d)
{
    // Unreadable entries still count in the mean: "30" and "x" give "15.000 ms".
    return formatFixed(averagePing(d.ping), 3) + u" ms"_s;
}

PingColor cardPingColor(const ServerDetail &d)
{
    // Judged before rounding, so an average of 49.9996 is drawn as "50.000 ms" yet stays green.
    return pingColor(averagePing(d.ping));
}

QString cardUptimeText(const ServerDetail &d)
{
    return formatUptime(d.uptime.value_or(0.0));
}

ServerCardTexts cardTexts(const ServerItem &item)
{
    const ServerDetail &d = item.detail;
    return ServerCardTexts{
        .headerTitle = cardHeaderTitle(item),
        .usersText = cardUsersText(d),
        .downTraffic = cardTrafficText(d, kCardDownRow),
        .downSpeed = cardSpeedText(d, kCardDownRow),
        .upTraffic = cardTrafficText(d, kCardUpRow),
        .upSpeed = cardSpeedText(d, kCardUpRow),
        .pingText = cardPingText(d),
        .pingColor = cardPingColor(d),
        .uptimeText = cardUptimeText(d),
    };
}
