#include "formatters.h"

#include "api/routes.h"

#include <QLocale>

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr double kUnitStep = 1024.0;
constexpr std::array<QStringView, 4> kUnits = {u"B", u"KB", u"MB", u"GB"};

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kSecondsPerHour = 3600;
constexpr qint64 kSecondsPerMinute = 60;

constexpr double kYellowFrom = 50.0;
constexpr double kRedFrom = 150.0;

// Ping texts are read the same way whatever locale the desktop session set.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool isCBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<double> parsePing(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading blanks; a padded entry is malformed here.
    if (bytes.isEmpty() || isCBlank(bytes.front()))
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // Comparing against the size also rejects an embedded NUL that ends the read early.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    // glibc also flags ERANGE for a tiny but non-zero (subnormal) result; only
    // overflow and underflow all the way to zero lose the figure.
    if (errno == ERANGE && (value == 0.0 || std::isinf(value)))
        return std::nullopt;
    return value;
}

} // namespace

QString formatFixed(double value, int decimals)
{
    // Room for the 309 integer digits of the largest double, sign, point and decimals.
    std::array<char, std::numeric_limits<double>::max_exponent10 + 32> buffer;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    Q_ASSERT(error == std::errc());
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

QString formatBytes(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("0B");
    double x = *value;
    std::size_t unit = 0;
    while (unit + 1 < kUnits.size() && x > kUnitStep) {
        x /= kUnitStep;
        ++unit;
    }
    return formatFixed(x, 1).append(kUnits[unit]);
}

QString formatUptime(double seconds)
{
    const double whole = std::trunc(seconds);
    if (!(whole >= -0x1p63 && whole < 0x1p63))
        return QStringLiteral("--");
    const auto s = qint64(whole);
    if (s < kSecondsPerDay) {
        const qint64 hours = (s % kSecondsPerDay) / kSecondsPerHour;
        const qint64 minutes = (s % kSecondsPerHour) / kSecondsPerMinute;
        return QString::number(hours) + u"h "_s + QString::number(minutes) + u'm';
    }
    const qint64 days = s / kSecondsPerDay;
    const qint64 hours = (s % kSecondsPerDay) / kSecondsPerHour;
    return QString::number(days) + u"d "_s + QString::number(hours) + u'h';
}

double averagePing(const std::optional<QStringList> &pings)
{
    if (!pings || pings->isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const QString &text : *pings)
        sum += parsePing(text).value_or(0.0);
    return sum / double(pings->size());
}

PingColor pingColor(double average)
{
    if (average < kYellowFrom)
        return PingColor::Green;
    if (average < kRedFrom)
        return PingColor::Yellow;
    return PingColor::Red;
}

QString countryFlag(const std::optional<QString> &code)
{
    if (!code)
        return QStringLiteral("\U0001F3F3\uFE0F"); // white flag, emoji presentation
    return flagEmoji(*code);
}

QString countryName(const QString &code)
{
    // Qt holds territory names in English only; the code is a better answer than "World".
    const QLocale::Territory territory = QLocale::codeToTerritory(code.toUpper());
    return territory == QLocale::AnyTerritory ? code : QLocale::territoryToString(territory);
}
