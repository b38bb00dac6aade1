#include "shown_text.h"

#include "formatters.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kEllipsis = u'\u2026';
constexpr QChar kFirstStrongIsolate = u'\u2068';
constexpr QChar kPopDirectionalIsolate = u'\u2069';

// `text` cut to `length` code units, marked when that left anything out.
QString cut(QStringView text, qsizetype length)
{
    if (length >= text.size())
        return text.toString();
    QString out;
    out.reserve(length + 1);
    out.append(text.first(length)).append(kEllipsis);
    return out;
}

} // namespace

qsizetype scalarPrefixLength(QStringView text, qsizetype scalars)
{
    qsizetype units = 0;
    for (qsizetype taken = 0; taken < scalars && units < text.size(); ++taken) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units;
}

QString shownText(QStringView text)
{
    qsizetype length = std::min(text.size(), kShownTextLimit);
    // Never end on the first half of a pair: the scalar would be lost anyway.
    if (length < text.size() && length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return cut(text, length);
}

QString shownFlag(QStringView flag)
{
    return cut(flag, scalarPrefixLength(flag, kShownFlagScalars));
}

QString shownCountryFlag(const std::optional<QString> &code)
{
    if (!code)
        return countryFlag(code);
    // One scalar more than is drawn, so that shownFlag still sees the cut.
    const qsizetype length = scalarPrefixLength(*code, kShownFlagScalars + 1);
    return shownFlag(countryFlag(code->left(length)));
}

QString isolated(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(kFirstStrongIsolate).append(text).append(kPopDirectionalIsolate);
    return out;
}

QString parenthesized(QStringView text)
{
    return u'(' + isolated(shownText(text)) + u')';
}
