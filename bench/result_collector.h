#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Google Benchmark's console report, sent to stderr as progress, that also
// keeps each benchmark's wall and CPU time per iteration for the table of targets.
class ResultCollector : public benchmark::ConsoleReporter
{
public:
    ResultCollector();

    void ReportRuns(const std::vector<Run> &runs) override;

    // Seconds of wall time per iteration of the benchmark registered as `name`:
    // the median over repetitions, or nothing when it did not run or failed.
    [[nodiscard]] std::optional<double> seconds(const std::string &name) const;

    // The same for the CPU time of the measuring thread.
    [[nodiscard]] std::optional<double> cpuSeconds(const std::string &name) const;

    // True when the benchmark stopped with an error (its message is on stderr).
    [[nodiscard]] bool failed(const std::string &name) const;
    [[nodiscard]] bool anyFailed() const { return !m_failed.empty(); }

private:
    struct Times
    {
        std::map<std::string, std::vector<double>> iterations;
        std::map<std::string, double> medians;
    };
    [[nodiscard]] std::optional<double> median(const Times &times, const std::string &name) const;

    Times m_real;
    Times m_cpu;
    std::set<std::string> m_failed;
};
