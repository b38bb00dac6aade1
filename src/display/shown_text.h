#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// How a text from the relay is handed to the views. Only a bounded prefix of it
// is laid out, since shaping cost grows with the whole text however little of it
// fits; the records keep the text whole, and it goes back to the relay unchanged.
// A shown text leaves out the relay's explicit direction controls (embeddings,
// overrides, isolates), so that its characters are drawn in the order they were
// sent; where it shares one line of text with the panel's own characters it is
// also bidi-isolated, so that its own right-to-left letters cannot turn the
// panel's parentheses or labels around.

// UTF-16 code units of a relay text that a view lays out: several lines of the
// panel's smallest font across its whole width, with room for combining marks.
inline constexpr qsizetype kShownTextLimit = 1024;

// Scalar values of a flag text that a view draws: four regional-indicator pairs.
inline constexpr qsizetype kShownFlagScalars = 8;

// The number of leading code units of `text` that hold at most `scalars` scalar
// values (a lone surrogate counts as one).
[[nodiscard]] qsizetype scalarPrefixLength(QStringView text, qsizetype scalars);

// The first kShownTextLimit code units of `text`, never half a surrogate pair,
// without directional formatting characters, followed by "…" when anything was
// cut off.
[[nodiscard]] QString shownText(QStringView text);

// The first kShownFlagScalars scalar values of a flag text, followed by "…"
// when anything was cut off.
[[nodiscard]] QString shownFlag(QStringView flag);

// The drawn flag of a country code that may be absent: countryFlag of only as
// much of the code as shownFlag keeps.
[[nodiscard]] QString shownCountryFlag(const std::optional<QString> &code);

// `text` between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE: it takes its
// direction from its own first strong character, and nothing inside it, an
// unterminated override included, reaches the text around it.
[[nodiscard]] QString isolated(QStringView text);

// "(" + the isolated, shown form of `text` + ")", as the current provider is drawn.
[[nodiscard]] QString parenthesized(QStringView text);
