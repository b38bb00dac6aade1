/*
 * Turns one server record into the finished strings and the ping colour of its card, with a
 * fallback for each missing figure.
 */
#include "card_texts.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kDownRow = 0;
constexpr qsizetype kUpRow = 1;

std::optional<double> rowValue(const std::optional<QList<double>> &values, qsizetype row)
{
    // A list that is absent or too short gives no value instead of an out-of-range read: with one
    // entry, row 0 is found and row 1 is empty.
    if (!values || row >= values->size())
        return std::nullopt;
    return values->at(row);
}

QString speedText(const std::optional<QList<double>> &speed, qsizetype row)
{
    return formatBytes(rowValue(speed, row)) + u"/s"_s;
}

} // namespace

ServerCardTexts cardTexts(const ServerItem &item)
{
    const ServerDetail &d = item.detail;
    // Averaged once, so that the text and the colour rest on the same figure.
    const double ping = averagePing(d.ping);
    return ServerCardTexts{
        .headerTitle = countryFlag(d.country) + u' ' + item.id,
        .usersText = QString::number(d.connected.value_or(0)) + u" users"_s,
        .downTraffic = formatBytes(rowValue(d.traffic, kDownRow)),
        .downSpeed = speedText(d.speed, kDownRow),
        .upTraffic = formatBytes(rowValue(d.traffic, kUpRow)),
        .upSpeed = speedText(d.speed, kUpRow),
        .pingText = formatFixed(ping, 3) + u" ms"_s,
        .pingColor = pingColor(ping),
        .uptimeText = formatUptime(d.uptime.value_or(0.0)),
    };
}
