#include "shown_text.h"

#include "formatters.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kEllipsis = u'\u2026';
constexpr QChar kFirstStrongIsolate = u'\u2068';
constexpr QChar kPopDirectionalIsolate = u'\u2069';

// The explicit embeddings, overrides and isolates (LRE, RLE, PDF, LRO, RLO and
// LRI, RLI, FSI, PDI). Left in a shown text they would draw its characters in
// an order other than the one sent ("\u202Egnp.exe" as "exe.png"); without them
// a right-to-left text still takes its direction from its own letters.
bool isDirectionalFormatting(QChar c)
{
    return (c >= u'\u202A' && c <= u'\u202E') || (c >= u'\u2066' && c <= u'\u2069');
}

// `text` cut to `length` code units, marked when that left anything out, without
// its directional formatting characters.
QString cut(QStringView text, qsizetype length)
{
    const QStringView kept = text.first(std::min(length, text.size()));
    const bool whole = length >= text.size();
    if (whole && std::none_of(kept.begin(), kept.end(), isDirectionalFormatting))
        return text.toString();
    QString out;
    out.reserve(kept.size() + 1);
    for (const QChar c : kept) {
        if (!isDirectionalFormatting(c))
            out.append(c);
    }
    if (!whole)
        out.append(kEllipsis);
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
