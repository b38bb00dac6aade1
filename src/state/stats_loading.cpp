#include "api/readers.h"
#include "api/text.h"
#include "transport.h"

#include <algorithm>
#include <cmath>
#include <vector>

void RelayViewModel::loadStats()
{
    getJSON<ServerStats>(QStringLiteral("/stats"), readServerStats, &RelayViewModel::applyStats);
}

namespace {

// Hours and minutes of the relay's uptime, truncated toward zero ("25h 1m").
QString uptimeLabel(std::optional<double> uptime)
{
    const double seconds = std::trunc(uptime.value_or(0.0));
    // Beyond the 64-bit range the figure means nothing; show the "unknown" label.
    if (!(seconds >= -9223372036854775808.0 && seconds < 9223372036854775808.0))
        return QStringLiteral("--");
    const qint64 s = qint64(seconds);
    return QString::number(s / 3600) + QStringLiteral("h ") + QString::number((s % 3600) / 60) +
           u'm';
}

} // namespace

void RelayViewModel::applyStats(const ServerStats &stats)
{
    QString label = uptimeLabel(stats.uptime);
    if (!textEquals(label, m_statsLabel))
        publish(m_statsLabel, std::move(label), &RelayViewModel::statsLabelChanged);

    static const QMap<QString, ServerDetail> kNoServers;
    const QMap<QString, ServerDetail> &servers = stats.servers ? *stats.servers : kNoServers;

    const qint64 total = servers.size();
    if (total != m_totalServers)
        publish(m_totalServers, total, &RelayViewModel::totalServersChanged);

    // Sorts positions rather than the items themselves, which are large to move:
    // the same stable order, by user count, most first.
    struct Position
    {
        qint64 connected;
        QMap<QString, ServerDetail>::const_iterator entry;
    };
    std::vector<Position> order;
    order.reserve(size_t(servers.size()));
    for (auto it = servers.cbegin(); it != servers.cend(); ++it)
        order.push_back({it.value().connected.value_or(0), it});
    std::stable_sort(order.begin(), order.end(), [](const Position &a, const Position &b) {
        return a.connected > b.connected;
    });

    // The list equality, item by item in order, without first building a whole
    // list that would be thrown away when nothing changed.
    const bool unchanged =
        std::equal(order.cbegin(), order.cend(), m_serverList.cbegin(), m_serverList.cend(),
                   [](const Position &position, const ServerItem &item) {
                       return ServerItem{position.entry.key(), position.entry.value()} == item;
                   });
    if (unchanged)
        return;

    QList<ServerItem> list;
    list.reserve(servers.size());
    for (const Position &position : order)
        list.append(ServerItem{position.entry.key(), position.entry.value()});
    publish(m_serverList, std::move(list), &RelayViewModel::serverListChanged);
}
