#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Google Benchmark's console report, sent to stderr as progress, that also
// keeps each benchmark's wall time per iteration for the table of targets.
class ResultCollector : public benchmark::ConsoleReporter
{
public:
    ResultCollector();

    void ReportRuns(const std::vector<Run> &runs) override;

    // Seconds of wall time per iteration of the benchmark registered as `name`:
    // the median over repetitions, or nothing when it did not run or failed.
    [[nodiscard]] std::optional<double> seconds(const std::string &name) const;

    // True when the benchmark stopped with an error (its message is on stderr).
    [[nodiscard]] bool failed(const std::string &name) const;
    [[nodiscard]] bool anyFailed() const { return !m_failed.empty(); }

private:
    std::map<std::string, std::vector<double>> m_iterations;
    std::map<std::string, double> m_medians;
    std::set<std::string> m_failed;
};
