/*
 * Rows are gathered as finished text and printed together at the end, since a column's width
 * depends on its widest cell in the whole table. Whether a target was missed is noted as rows
 * arrive. The two free functions turn numbers into text fit for a cell.
 */
#include "target_table.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Width on screen: every UTF-8 sequence counts as one column.
size_t columns(const std::string &text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts sequences:
    // "é" is two bytes but one column.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

void TargetTable::add(std::string name, std::string size, std::string figure, std::string target,
                      Verdict verdict)
{
    const char *met = "";
    switch (verdict) {
    case Verdict::None:
        break;
    case Verdict::Met:
        met = "yes";
        break;
    case Verdict::Missed:
        met = "NO";
        break;
    case Verdict::GoalMissed:
        met = "not yet";
        break;
    }
    // Once set, this stays set whatever rows follow; GoalMissed leaves it alone.
    m_missed = m_missed || verdict == Verdict::Missed;
    m_rows.push_back(
        Row{{std::move(name), std::move(size), std::move(figure), std::move(target), met}});
}

bool TargetTable::allMet() const
{
    return !m_missed;
}

void TargetTable::print(std::ostream &out) const
{
    const Row header{{"name", "size", "figure", "target", "met?"}};
    std::array<size_t, 5> widths{};
    const auto widen = [&widths](const Row &row) {
        for (size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], columns(row.cells[i]));
    };
    widen(header);
    std::for_each(m_rows.begin(), m_rows.end(), widen);
    // The widths must already cover the row passed in, or the unsigned subtraction for the padding
    // would wrap around.
    const auto line = [&](const Row &row) {
        out << '|';
        for (size_t i = 0; i < widths.size(); ++i)
            out << ' ' << row.cells[i] << std::string(widths[i] - columns(row.cells[i]), ' ')
                << " |";
        out << '\n';
    };
    line(header);
    out << '|';
    // The extra 2 stands for the spaces on both sides of a cell.
    for (size_t width : widths)
        out << std::string(width + 2, '-') << '|';
    out << '\n';
    for (const Row &row : m_rows)
        line(row);
}

std::string format(const char *pattern, double value)
{
    char text[64];
    // Text beyond 63 characters is cut off; the pattern must take exactly one double.
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string grouped(int value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 10000, at i = 2 with
        // three left. At i = 0 there is none, so 100 stays "100".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}
