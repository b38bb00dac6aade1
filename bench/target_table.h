#pragma once

#include <ostream>
#include <string>
#include <vector>

// A figure printed with a printf pattern, e.g. format("%.1f MB/s", 12.34).
[[nodiscard]] std::string format(const char *pattern, double value);
// A count with thousands grouped: 10000 -> "10,000".
[[nodiscard]] std::string grouped(int value);

// The one table a benchmark run ends with: each figure beside its target.
// Printed as Markdown, so that it can be pasted into the documentation as is.
class TargetTable
{
public:
    // How a row stands against its target.
    enum class Verdict
    {
        None,       // a figure for comparison, without a target
        Met,        // the target is reached
        Missed,     // the target is not reached
        GoalMissed, // a goal to aim at, not a gate, is not reached yet
    };

    void add(std::string name, std::string size, std::string figure, std::string target = {},
             Verdict verdict = Verdict::None);

    // True when no row has missed its target.
    [[nodiscard]] bool allMet() const;

    void print(std::ostream &out) const;

private:
    struct Row
    {
        std::string cells[5];
    };
    std::vector<Row> m_rows;
    bool m_missed = false;
};
