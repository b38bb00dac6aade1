// tindravel-bench: how fast relay bodies are read and how much main-thread time
// a poll costs, at sizes from a small relay to a very large one. Google
// Benchmark's own report goes to stderr as the run proceeds; stdout gets one
// table of figures and targets. Exits with 1 when a target is missed.

#include "bodies.h"
#include "result_collector.h"
#include "target_table.h"

#include "api/readers.h"
#include "api/routes.h"
#include "state/relay_view_model.h"
#include "state/server_list_model.h"
#include "state/stats_update.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr std::array kStatsSizes{10, 100, 1000, 10000};
constexpr std::array kRoutesSizes{10, 100, 1000};
constexpr int kTargetServers = 1000;
constexpr int kLargeServers = 10000;

// Targets.
// Reading, at every size: QJsonDocument::fromJson time ÷ the reader's time.
constexpr double kMinStatsRatioToQJson = 3.5;
constexpr double kMinRoutesRatioToQJson = 2.0;
// Main-thread time of a poll: an unchanged answer at 1,000 servers, how an
// unchanged one grows from there to 10,000, and one changed server at 10,000.
constexpr double kMaxUnchangedPollS = 1e-3;
constexpr double kMaxLargeToTargetRatio = 3.0;
constexpr double kMaxOneChangedLargePollS = 2e-3;

// Nothing listens here: the model's startup loads are refused at once.
constexpr auto kNowhere = "http://127.0.0.1:9";

struct RoutesCase
{
    RoutesShape shape;
    const char *label;
};
constexpr std::array kRoutesShapes{RoutesCase{RoutesShape::Object, "object"},
                                   RoutesCase{RoutesShape::Array, "array"}};

// The three main-thread cases of a poll.
struct PollCase
{
    StatsPoll second; // the record applied in turn with the first one
    const char *key;
    const char *label;
};
constexpr std::array kPollCases{
    PollCase{StatsPoll::First, "unchanged", "unchanged"},
    PollCase{StatsPoll::OnePing, "one_ping", "one ping changed"},
    PollCase{StatsPoll::AllChanged, "all_changed", "all changed"},
};

std::string benchName(const std::string &group, const std::string &what, int size)
{
    return group + '/' + what + '/' + std::to_string(size);
}

// Registers a throughput benchmark: `parse` runs once per iteration on `body`,
// and its result is let go within the iteration, for every parser alike.
template<typename Parse> void addThroughput(const std::string &name, QByteArray body, Parse parse)
{
    benchmark::RegisterBenchmark(name.c_str(), [body, parse](benchmark::State &state) {
        for (auto _ : state) {
            auto result = parse(body);
            benchmark::DoNotOptimize(result);
        }
        state.SetBytesProcessed(state.iterations() * body.size());
    })->UseRealTime();
}

// The bare parse: no typed reading, no QString. A fresh parser per body, as the readers do.
bool domParse(const QByteArray &body)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    return parser.parse(body.data(), size_t(body.size())).get(root) == simdjson::SUCCESS;
}

void addReading(const std::string &group, int size, const QByteArray &body,
                QList<Route> (*routes)(QByteArrayView))
{
    if (routes)
        addThroughput(benchName(group, "read", size), body, routes);
    else
        addThroughput(benchName(group, "read", size), body, readServerStats);
    addThroughput(benchName(group, "dom", size), body, domParse);
    addThroughput(benchName(group, "qjson", size), body,
                  [](const QByteArray &b) { return QJsonDocument::fromJson(b); });
}

// The model under measurement, with its server cards attached, as the Stats
// tab has them, and the preparer of its answers, as the client's thread has it.
struct PollFixture
{
    RelayViewModel::Ptr model = RelayViewModel::create(QString::fromLatin1(kNowhere));
    ServerListModel cards{model.get()};
    StatsPreparer preparer;
};

// Evicts what the caches hold, as the seconds between two polls do in the
// running app: writes a buffer twice the size of the last-level cache here.
void sweepCaches()
{
    static std::vector<char> buffer(size_t(64) << 20);
    for (size_t i = 0; i < buffer.size(); i += 64)
        ++buffer[i];
    benchmark::DoNotOptimize(buffer.data());
}

// One poll's work on the main thread: the answer, read and compared with the
// one before on the client's thread outside the measured time, is applied with
// the cards attached and let go, as the queued completion does; the caches are
// swept before each, so that every size is measured from the same cold start.
// Answers alternate between the first body and the case's second one, so that
// a changing case changes every time.
void addPoll(PollFixture &fixture, const PollCase &poll, int size)
{
    const std::array bodies{statsBody(size), statsBody(size, poll.second)};
    const bool changes = poll.second != StatsPoll::First;
    benchmark::RegisterBenchmark(
        benchName("apply", poll.key, size).c_str(),
        [&fixture, bodies, changes](benchmark::State &state) {
            RelayViewModel &model = *fixture.model;
            const auto prepare = [&fixture](const QByteArray &body) {
                return fixture.preparer.prepare(readServerStats(body).value());
            };
            model.applyStatsUpdate(prepare(bodies[1]));
            qint64 assigned = 0;
            const QMetaObject::Connection counting = QObject::connect(
                &model, &RelayViewModel::serverListChanged, [&assigned] { ++assigned; });

            size_t turn = 0;
            for (auto _ : state) {
                state.PauseTiming();
                auto update = std::make_unique<StatsUpdate>(prepare(bodies[turn++ % 2]));
                sweepCaches();
                state.ResumeTiming();
                model.applyStatsUpdate(*update);
                update.reset();
            }
            QObject::disconnect(counting);
            // A case that measured another path than its name says is no figure at all.
            if (assigned != (changes ? qint64(state.iterations()) : 0))
                state.SkipWithError("the list was assigned other than the case intends");
            else if (fixture.cards.rows() != model.serverList())
                state.SkipWithError("the server cards do not follow the list");
        })
        // A fixed count: each iteration's unmeasured reading and sweep take
        // far longer than the apply, and would otherwise run for minutes.
        ->Iterations(200)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

// The client thread's part of a poll: reading the answer, and comparing its
// list with the one before.
void addPrepare(const PollCase &poll, int size)
{
    const std::array bodies{statsBody(size), statsBody(size, poll.second)};
    benchmark::RegisterBenchmark(
        benchName("prepare", poll.key, size).c_str(), [bodies](benchmark::State &state) {
            StatsPreparer preparer;
            StatsUpdate update = preparer.prepare(readServerStats(bodies[1]).value());
            size_t turn = 0;
            for (auto _ : state) {
                update = preparer.prepare(readServerStats(bodies[turn++ % 2]).value());
                benchmark::DoNotOptimize(update);
            }
        })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

void registerAll(PollFixture &fixture)
{
    for (int size : kStatsSizes)
        addReading("stats", size, statsBody(size), nullptr);
    for (const RoutesCase &shape : kRoutesShapes) {
        for (int size : kRoutesSizes)
            addReading(std::string("routes_") + shape.label, size, routesBody(size, shape.shape),
                       parseRoutes);
    }
    for (const PollCase &poll : kPollCases) {
        for (int size : kStatsSizes)
            addPoll(fixture, poll, size);
        for (int size : {kTargetServers, kLargeServers})
            addPrepare(poll, size);
    }
}

std::string sizeLabel(int count, const char *unit, qsizetype bytes)
{
    const double kb = double(bytes) / 1000.0;
    const std::string amount =
        kb >= 1000 ? format("%.1f MB", kb / 1000) : format(kb < 10 ? "%.1f kB" : "%.0f kB", kb);
    return grouped(count) + ' ' + unit + ", " + amount;
}

std::string throughputText(double mbPerS)
{
    return format(mbPerS < 100 ? "%.1f MB/s" : "%.0f MB/s", mbPerS);
}

std::string durationText(double seconds)
{
    if (seconds < 1e-3)
        return format(seconds < 1e-5 ? "%.2f µs" : "%.1f µs", seconds * 1e6);
    return format("%.2f ms", seconds * 1e3);
}

TargetTable::Verdict verdict(bool met, bool gate = true)
{
    if (met)
        return TargetTable::Verdict::Met;
    return gate ? TargetTable::Verdict::Missed : TargetTable::Verdict::GoalMissed;
}

// What the table shows where a figure is missing.
std::string missing(const ResultCollector &results, const std::string &name)
{
    return results.failed(name) ? "failed (see stderr)" : "not run";
}

void addReadingRows(TargetTable &table, const ResultCollector &results, const std::string &group,
                    const char *reader, int size, const std::string &label, qsizetype bytes,
                    double minRatioToQJson)
{
    const auto mbPerS = [&](const char *what) -> std::optional<double> {
        const auto seconds = results.seconds(benchName(group, what, size));
        return seconds ? std::optional(double(bytes) / *seconds / 1e6) : std::nullopt;
    };
    const auto read = mbPerS("read"), dom = mbPerS("dom"), qjson = mbPerS("qjson");
    for (const auto &[name, what, figure] :
         {std::tuple{reader, "read", read}, std::tuple{"simdjson DOM parse", "dom", dom},
          std::tuple{"QJsonDocument::fromJson", "qjson", qjson}})
        table.add(name, label,
                  figure ? throughputText(*figure)
                         : missing(results, benchName(group, what, size)));

    if (read && qjson) {
        const double ratio = *read / *qjson;
        table.add(std::string(reader) + " ÷ fromJson", label, format("%.1f×", ratio),
                  format("≥ %.1f×", minRatioToQJson), verdict(ratio >= minRatioToQJson));
    }
    if (read && dom) {
        table.add(std::string(reader) + " ÷ DOM parse", label,
                  format("%.0f%%", *read / *dom * 100));
    }
}

TargetTable buildTable(const ResultCollector &results)
{
    TargetTable table;
    for (int size : kStatsSizes) {
        const qsizetype bytes = statsBody(size).size();
        addReadingRows(table, results, "stats", "readServerStats", size,
                       sizeLabel(size, "servers", bytes), bytes, kMinStatsRatioToQJson);
    }
    for (const RoutesCase &shape : kRoutesShapes) {
        for (int size : kRoutesSizes) {
            const qsizetype bytes = routesBody(size, shape.shape).size();
            const std::string unit = std::string("routes (") + shape.label + ")";
            addReadingRows(table, results, std::string("routes_") + shape.label, "parseRoutes",
                           size, sizeLabel(size, unit.c_str(), bytes), bytes,
                           kMinRoutesRatioToQJson);
        }
    }
    for (const PollCase &poll : kPollCases) {
        const bool unchanged = poll.second == StatsPoll::First;
        for (int size : kStatsSizes) {
            const std::string name = benchName("apply", poll.key, size);
            const auto seconds = results.seconds(name);
            std::optional<double> limit;
            if (unchanged && size == kTargetServers)
                limit = kMaxUnchangedPollS;
            else if (poll.second == StatsPoll::OnePing && size == kLargeServers)
                limit = kMaxOneChangedLargePollS;
            table.add(std::string("applyStats, ") + poll.label, grouped(size) + " servers",
                      seconds ? durationText(*seconds) : missing(results, name),
                      limit ? "< " + durationText(*limit) : "",
                      limit && seconds ? verdict(*seconds < *limit) : TargetTable::Verdict::None);
        }
        if (unchanged) {
            const auto large = results.seconds(benchName("apply", poll.key, kLargeServers));
            const auto reference = results.seconds(benchName("apply", poll.key, kTargetServers));
            if (large && reference) {
                const double ratio = *large / *reference;
                table.add(std::string("applyStats, ") + poll.label + ", " + grouped(kLargeServers) + " ÷ " +
                              grouped(kTargetServers),
                          grouped(kLargeServers) + " servers", format("%.1f×", ratio),
                          format("≤ %.0f×", kMaxLargeToTargetRatio),
                          verdict(ratio <= kMaxLargeToTargetRatio));
            }
        }
    }
    // The client thread's share of the same polls, for comparison.
    for (const PollCase &poll : kPollCases) {
        for (int size : {kTargetServers, kLargeServers}) {
            const std::string name = benchName("prepare", poll.key, size);
            const auto seconds = results.seconds(name);
            table.add(std::string("read and compare (client thread), ") + poll.label,
                      grouped(size) + " servers",
                      seconds ? durationText(*seconds) : missing(results, name));
        }
    }
    return table;
}

} // namespace

int main(int argc, char *argv[])
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);

    TargetTable table;
    bool failures = false;
    {
        PollFixture fixture;
        // Let the startup loads be refused before anything is measured.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        registerAll(fixture);
        ResultCollector results;
        benchmark::RunSpecifiedBenchmarks(&results);
        benchmark::Shutdown();
        table = buildTable(results);
        failures = results.anyFailed();
    }
    table.print(std::cout);
    return table.allMet() && !failures ? 0 : 1;
}
