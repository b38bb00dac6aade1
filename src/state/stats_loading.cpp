#include "api/readers.h"
#include "api/text.h"
#include "stats_update.h"
#include "transport.h"

void RelayViewModel::loadStats()
{
    getJSON(QStringLiteral("/stats"),
            [preparer = m_statsPreparer](QByteArrayView body) -> std::optional<StatsUpdate> {
                const std::optional<ServerStats> stats = readServerStats(body);
                if (!stats)
                    return std::nullopt;
                // The record is let go here, off the main thread.
                return preparer->prepare(*stats);
            },
            &RelayViewModel::applyStatsUpdate);
}

void RelayViewModel::applyStats(const ServerStats &stats)
{
    // A preparer of its own has nothing to compare with: the list is compared in full.
    applyStatsUpdate(StatsPreparer().prepare(stats));
}

void RelayViewModel::applyStatsUpdate(const StatsUpdate &update)
{
    if (!textEquals(update.statsLabel, m_statsLabel))
        publish(m_statsLabel, update.statsLabel, &RelayViewModel::statsLabelChanged);
    if (update.totalServers != m_totalServers)
        publish(m_totalServers, update.totalServers, &RelayViewModel::totalServersChanged);

    // Compared against the list on screen already: trust what the comparison found.
    const bool compared = update.comparedWith != 0 && update.comparedWith == m_serverListVersion;
    m_serverListVersion = update.listVersion;
    if (compared) {
        if (update.changedRows && update.changedRows->isEmpty())
            return;
        m_serverListChange = {m_serverListChange.revision + 1, update.changedRows};
    } else {
        if (update.serverList == m_serverList)
            return;
        m_serverListChange = {m_serverListChange.revision + 1, std::nullopt};
    }
    publish(m_serverList, update.serverList, &RelayViewModel::serverListChanged);
}
