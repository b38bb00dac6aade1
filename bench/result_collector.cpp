/*
 * Each batch of finished runs is sorted by benchmark name into a wall-time table, a CPU-time table
 * or the set of failures, and then handed to the console reporter for display. The queries read
 * what has been gathered so far, so they belong after the run. For them a failure outweighs any
 * stored time, and a reported median outweighs one worked out from the single repetitions.
 */
#include "result_collector.h"

#include <algorithm>
#include <iostream>
#include <utility>

ResultCollector::ResultCollector() : ConsoleReporter(OO_Tabular)
{
    // stdout is kept for the one table printed after the run.
    SetOutputStream(&std::cerr);
    SetErrorStream(&std::cerr);
}

void ResultCollector::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        // The registered name, without the "/real_time" and repetition suffixes.
        const std::string &name = run.run_name.function_name;
        if (run.error_occurred) {
            // One failed repetition marks the whole name, even if others of its repetitions have
            // stored times.
            m_failed.insert(name);
            continue;
        }
        // Adjusted times come in the run's own unit; 250 ms divided by the multiplier 1000 gives
        // 0.25 s.
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        for (const auto &[times, seconds] : {std::pair{&m_real, run.GetAdjustedRealTime() / unit},
                                             std::pair{&m_cpu, run.GetAdjustedCPUTime() / unit}}) {
            if (run.run_type == Run::RT_Iteration)
                times->iterations[name].push_back(seconds);
            else if (run.aggregate_name == "median")
                times->medians[name] = seconds;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> ResultCollector::seconds(const std::string &name) const
{
    return median(m_real, name);
}

std::optional<double> ResultCollector::cpuSeconds(const std::string &name) const
{
    return median(m_cpu, name);
}

std::optional<double> ResultCollector::median(const Times &times, const std::string &name) const
{
    if (failed(name))
        return std::nullopt;
    if (const auto found = times.medians.find(name); found != times.medians.end())
        return found->second;
    const auto found = times.iterations.find(name);
    if (found == times.iterations.end() || found->second.empty())
        return std::nullopt;
    // nth_element reorders its input, hence the copy. An even count takes the upper middle value:
    // 1, 2, 3, 4 gives 3.
    std::vector<double> values = found->second;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool ResultCollector::failed(const std::string &name) const
{
    return m_failed.contains(name);
}
