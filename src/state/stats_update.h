#pragma once

#include "api/records.h"

#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// One /stats answer made ready off the main thread: what the model publishes,
// with the server list already compared there against the list of the answer
// before it, so that the main thread's work grows with what changed rather
// than with the number of servers.
struct StatsUpdate
{
    QString statsLabel;
    qint64 totalServers = 0;
    // The server cards' records in display order: most users first.
    QList<ServerItem> serverList;
    // This list's version, unique in the process.
    quint64 listVersion = 0;
    // The version of the list it was compared against; 0 when there was none.
    quint64 comparedWith = 0;
    // Set when serverList holds the same servers in the same order as version
    // comparedWith: the rows, in ascending order, whose records differ.
    std::optional<QList<qint32>> changedRows;
};

// Prepares one model's /stats answers in the order they are read, comparing
// each with the last. Called on the HTTP client's thread; safe from any.
class StatsPreparer
{
public:
    [[nodiscard]] StatsUpdate prepare(const ServerStats &stats);

private:
    std::mutex m_mutex;
    QList<ServerItem> m_last;
    quint64 m_lastVersion = 0;
    // The list m_last replaced. The main thread lets go of it when it takes
    // the next one; held here until the next answer, the list is then freed
    // on this thread, not on the main one.
    QList<ServerItem> m_replaced;
};
