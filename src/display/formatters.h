#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// Pure formatting of raw server statistics into the short texts of a server
// card. Independent of the process locale (always "." as decimal separator, no
// grouping) and safe to call on any thread.

// Byte count in B, KB, MB or GB with one decimal ("1.5KB"); divides by 1024
// while the value is strictly above 1024, at most three times. Absent gives "0B".
[[nodiscard]] QString formatBytes(std::optional<double> value);

// Whole seconds (truncated toward zero) as "23h 59m", or as "1d 0h" from one
// day on. A value that is not finite or outside the signed 64-bit range gives "--".
[[nodiscard]] QString formatUptime(double seconds);

// Mean of the ping texts: an entry that is not exactly one C-locale floating
// number (no blanks around it, no unit, not out of range) counts as 0 but still
// counts toward the divisor. Absent or empty gives 0.
[[nodiscard]] double averagePing(const std::optional<QStringList> &pings);

// Colour class of an average ping in milliseconds.
enum class PingColor
{
    Green,
    Yellow,
    Red
};

// Green below 50, yellow below 150, red otherwise (including not-a-number).
[[nodiscard]] PingColor pingColor(double average);

// Flag text of a country code; absent gives the white flag, empty gives "".
[[nodiscard]] QString countryFlag(const std::optional<QString> &code);

// The English name of the country of a two-letter code, in either case, for
// screen readers, which cannot be relied on to speak a flag. A code that names
// no country gives the code itself; empty gives "".
[[nodiscard]] QString countryName(const QString &code);

// `value` with exactly `decimals` decimals, as printf "%.*f" would write it in
// the C locale (ties to even on the exact binary value). `decimals` is 0 to 17.
[[nodiscard]] QString formatFixed(double value, int decimals);

Q_DECLARE_METATYPE(PingColor)
