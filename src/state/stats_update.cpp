#include "stats_update.h"

#include "api/text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Versions of every preparer's lists, so that no two lists in the process share one.
std::atomic<quint64> g_lastListVersion{0};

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

// The servers in display order: by user count, most first, and in the map's
// order of ids among equal counts.
QList<ServerItem> displayOrder(const QMap<QString, ServerDetail> &servers)
{
    // Sorts positions rather than the items themselves, which are large to move.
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
    QList<ServerItem> list;
    list.reserve(servers.size());
    for (const Position &position : order)
        list.append(ServerItem{position.entry.key(), position.entry.value()});
    return list;
}

// The rows of `next` whose records differ from `last`'s, when both hold the
// same servers in the same order.
std::optional<QList<qint32>> changedRows(const QList<ServerItem> &last,
                                         const QList<ServerItem> &next)
{
    if (last.size() != next.size())
        return std::nullopt;
    QList<qint32> changed;
    for (qsizetype row = 0; row < next.size(); ++row) {
        const ServerItem &before = last.at(row);
        const ServerItem &after = next.at(row);
        if (!textEquals(before.id, after.id))
            return std::nullopt;
        if (!(before.detail == after.detail))
            changed.append(qint32(row));
    }
    return changed;
}

} // namespace

StatsUpdate StatsPreparer::prepare(const ServerStats &stats)
{
    static const QMap<QString, ServerDetail> kNoServers;
    const QMap<QString, ServerDetail> &servers = stats.servers ? *stats.servers : kNoServers;

    StatsUpdate update;
    update.statsLabel = uptimeLabel(stats.uptime);
    update.totalServers = servers.size();
    QList<ServerItem> list = displayOrder(servers);

    const std::lock_guard lock(m_mutex);
    update.comparedWith = m_lastVersion;
    if (m_lastVersion != 0)
        update.changedRows = changedRows(m_last, list);
    if (update.changedRows && update.changedRows->isEmpty()) {
        // The same list: hand on the one already held, which the main thread
        // holds too, and let the new copy go here.
        update.serverList = m_last;
        update.listVersion = m_lastVersion;
        return update;
    }
    update.listVersion = ++g_lastListVersion;
    update.serverList = list;
    m_replaced = std::exchange(m_last, std::move(list));
    m_lastVersion = update.listVersion;
    return update;
}
