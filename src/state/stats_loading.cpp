#include "api/readers.h"
#include "api/text.h"
#include "transport.h"

#include <algorithm>
#include <cmath>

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

    QList<ServerItem> list;
    list.reserve(servers.size());
    for (auto it = servers.cbegin(); it != servers.cend(); ++it)
        list.append(ServerItem{it.key(), it.value()});
    std::stable_sort(list.begin(), list.end(), [](const ServerItem &a, const ServerItem &b) {
        return a.detail.connected.value_or(0) > b.detail.connected.value_or(0);
    });
    if (list != m_serverList)
        publish(m_serverList, std::move(list), &RelayViewModel::serverListChanged);
}
