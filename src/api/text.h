#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <string_view>

// Text rules shared by every record: equality and ordering under Unicode
// canonical equivalence, and locale-independent upper-casing.

// True when the NFC forms of both texts are equal.
[[nodiscard]] bool textEquals(QStringView a, QStringView b);

// Orders texts by the Unicode scalar values of their NFC forms (no locale, no
// case folding). Negative, zero or positive like strcmp.
[[nodiscard]] int compareTextScalars(QStringView a, QStringView b);

// Orders two texts that are already in NFC by their Unicode scalar values.
[[nodiscard]] int compareScalars(QStringView a, QStringView b);

// A UTF-16 unit's place in the order of scalars: surrogates move above U+E000..U+FFFF.
[[nodiscard]] constexpr char16_t scalarOrderKey(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    return char16_t(unit < 0xE000 ? unit + 0x2000 : unit - 0x800);
}

// True for a text that is its own NFC form by a quick look: every scalar below
// U+0300, which composes with nothing. Most texts are.
[[nodiscard]] bool isTriviallyNfc(QStringView text);

// The NFC form of a text; returns the text itself when it is already NFC.
[[nodiscard]] QString nfc(const QString &text);

// Full Unicode upper-case mapping, independent of the locale ("ß" -> "SS").
[[nodiscard]] QString upperCased(const QString &text);

// Decodes UTF-8 as it is. Unlike QString::fromUtf8, which drops a leading byte
// order mark, a leading U+FEFF is kept: in a JSON string it is a character like
// any other, and dropping it would make "\uFEFFa" and "a" one text.
[[nodiscard]] QString decodedUtf8(std::string_view utf8);

// Texts that share one heap block: each is a real QString, implicitly shared
// and detached on write like any other, whose characters live in the block, so
// that a record's texts cost one allocation instead of one each. Any one text
// keeps the whole block alive, so a block should hold only texts that live and
// die together, such as the texts of one record. Not thread-safe while texts are
// added; the texts themselves are as thread-safe as any QString. Built on Qt 6's
// own array header, where a string's characters may start anywhere in its block
// (as after QString::remove at the front), and each string ends in a terminator.
class TextBlock
{
public:
    // Room for `capacity` UTF-16 units; each text takes its length plus one for
    // its terminator. Nothing is allocated for a capacity of 0. `texts` is how
    // many texts are expected, whose references are then counted in one step.
    explicit TextBlock(qsizetype capacity, int texts = 0);
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;
    ~TextBlock();

    // The units a text of `utf8` takes in a block, its terminator included.
    [[nodiscard]] static qsizetype unitsFor(std::string_view utf8)
    {
        return qsizetype(utf8.size()) + 1; // never more UTF-16 units than UTF-8 bytes
    }

    // Adds a text decoded from UTF-8 as decodedUtf8() does; a text that is not
    // valid UTF-8, which a JSON parser never leaves, gets storage of its own.
    [[nodiscard]] QString addUtf8(std::string_view utf8);
    // Adds a copy of `text`, or of `parts` joined with nothing between them.
    [[nodiscard]] QString add(QStringView text) { return add({text}); }
    [[nodiscard]] QString add(std::initializer_list<QStringView> parts);

    // Where the next text starts, for a caller that writes it in place; at most
    // `room()` units, then `finish()` with the end of what was written.
    [[nodiscard]] char16_t *start() { return m_end; }
    [[nodiscard]] qsizetype room() const { return m_last - m_end; }
    [[nodiscard]] QString finish(char16_t *end);

private:
    QTypedArrayData<char16_t> *m_header = nullptr;
    char16_t *m_end = nullptr;
    char16_t *m_last = nullptr; // the last unit, kept for the terminator
    int m_spareReferences = 0;  // taken on the block up front, not yet handed to a text
};
