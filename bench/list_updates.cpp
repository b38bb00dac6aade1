// tindravel-bench-lists: the main-thread CPU time of one keyed update of the
// server cards' list model with a Qt Quick ListView attached, for each kind of
// churn, at 20,000, 200,000 and 1,000,000 rows. Google Benchmark's own report
// goes to stderr; stdout gets one table of figures and targets. Exits with 1
// when a target is missed.

#include "result_collector.h"
#include "support/list_churn.h"
#include "target_table.h"

#include "state/relay_view_model.h"
#include "state/server_list_model.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int kSmallRows = 20000;
constexpr int kLargeRows = 200000;
constexpr std::array kSizes{kSmallRows, kLargeRows, 1000000};

// Target: ten times the rows cost at most this many times the CPU time.
constexpr double kMaxLargeToSmallRatio = 15.0;

// Nothing listens here: the model's startup loads are refused at once.
constexpr auto kNowhere = "http://127.0.0.1:9";

std::string benchName(const ChurnCase &churn, int rows)
{
    return std::string("list_update/") + churn.key + '/' + std::to_string(rows);
}

// Each iteration applies the other list of the pair, so that every one is the
// same kind of change, and lets the view take it in as before its next frame.
void addUpdate(const ChurnCase &churn, int rows)
{
    benchmark::RegisterBenchmark(benchName(churn, rows).c_str(), [churn,
                                                                  rows](benchmark::State &state) {
        const auto [first, second] = churnLists(rows, churn.churn);
        const auto model = RelayViewModel::create(QString::fromLatin1(kNowhere));
        ServerListModel cards(model.get());
        AttachedListView view(&cards);
        cards.replaceRows(first);
        view.catchUp();
        bool turn = false;
        for (auto _ : state) {
            turn = !turn;
            cards.replaceRows(turn ? second : first);
            view.catchUp();
        }
        if (cards.rows() != (turn ? second : first) || view.count() != rows)
            state.SkipWithError("the view does not show the list");
    })->Unit(benchmark::kMillisecond);
}

TargetTable buildTable(const ResultCollector &results)
{
    TargetTable table;
    for (const ChurnCase &churn : kChurnCases) {
        const std::string name = std::string("list update, ") + churn.label;
        for (int rows : kSizes) {
            const auto seconds = results.cpuSeconds(benchName(churn, rows));
            table.add(name, grouped(rows) + " rows",
                      seconds                                  ? format("%.1f ms", *seconds * 1e3)
                      : results.failed(benchName(churn, rows)) ? "failed (see stderr)"
                                                               : "not run");
        }
        const auto large = results.cpuSeconds(benchName(churn, kLargeRows));
        const auto small = results.cpuSeconds(benchName(churn, kSmallRows));
        if (large && small) {
            const double ratio = *large / *small;
            table.add(name + ", " + grouped(kLargeRows) + " ÷ " + grouped(kSmallRows),
                      grouped(kLargeRows) + " rows", format("%.1f×", ratio),
                      format("≤ %.0f×", kMaxLargeToSmallRatio),
                      ratio <= kMaxLargeToSmallRatio ? TargetTable::Verdict::Met
                                                     : TargetTable::Verdict::Missed);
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
    // The view needs a window, which needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    for (const ChurnCase &churn : kChurnCases) {
        for (int rows : kSizes)
            addUpdate(churn, rows);
    }
    ResultCollector results;
    benchmark::RunSpecifiedBenchmarks(&results);
    benchmark::Shutdown();
    const TargetTable table = buildTable(results);
    table.print(std::cout);
    return table.allMet() && !results.anyFailed() ? 0 : 1;
}
