#include "result_collector.h"

#include <algorithm>
#include <iostream>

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
            m_failed.insert(name);
            continue;
        }
        const double seconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (run.run_type == Run::RT_Iteration)
            m_iterations[name].push_back(seconds);
        else if (run.aggregate_name == "median")
            m_medians[name] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
}

std::optional<double> ResultCollector::seconds(const std::string &name) const
{
    if (failed(name))
        return std::nullopt;
    if (const auto median = m_medians.find(name); median != m_medians.end())
        return median->second;
    const auto found = m_iterations.find(name);
    if (found == m_iterations.end() || found->second.empty())
        return std::nullopt;
    std::vector<double> times = found->second;
    const auto middle = times.begin() + std::ptrdiff_t(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
}

bool ResultCollector::failed(const std::string &name) const
{
    return m_failed.contains(name);
}
