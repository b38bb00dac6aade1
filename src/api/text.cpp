#include "text.h"

#include <algorithm>

namespace {

// Every scalar below U+0300 is its own NFC form and composes with nothing
// before it, so such texts need no normalization. This is the usual case.
bool isTriviallyNfc(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

// Moves surrogates above U+E000..U+FFFF so that UTF-16 code units order like scalars.
int scalarOrderKey(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    return unit < 0xE000 ? unit + 0x2000 : unit - 0x800;
}

} // namespace

int compareScalars(QStringView a, QStringView b)
{
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (ia == a.end())
        return ib == b.end() ? 0 : -1;
    if (ib == b.end())
        return 1;
    return scalarOrderKey(ia->unicode()) - scalarOrderKey(ib->unicode());
}

QString nfc(const QString &text)
{
    return isTriviallyNfc(text) ? text : text.normalized(QString::NormalizationForm_C);
}

bool textEquals(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    if (isTriviallyNfc(a) && isTriviallyNfc(b))
        return false;
    return a.toString().normalized(QString::NormalizationForm_C) ==
           b.toString().normalized(QString::NormalizationForm_C);
}

int compareTextScalars(QStringView a, QStringView b)
{
    if (isTriviallyNfc(a) && isTriviallyNfc(b))
        return compareScalars(a, b);
    return compareScalars(a.toString().normalized(QString::NormalizationForm_C),
                          b.toString().normalized(QString::NormalizationForm_C));
}

QString upperCased(const QString &text)
{
    // QString::toUpper applies the full, locale-independent mapping (special casing included).
    return text.toUpper();
}
