#pragma once

#include <QString>
#include <QStringView>

// Text rules shared by every record: equality and ordering under Unicode
// canonical equivalence, and locale-independent upper-casing.

// True when the NFC forms of both texts are equal.
[[nodiscard]] bool textEquals(QStringView a, QStringView b);

// Orders texts by the Unicode scalar values of their NFC forms (no locale, no
// case folding). Negative, zero or positive like strcmp.
[[nodiscard]] int compareTextScalars(QStringView a, QStringView b);

// Orders two texts that are already in NFC by their Unicode scalar values.
[[nodiscard]] int compareScalars(QStringView a, QStringView b);

// The NFC form of a text; returns the text itself when it is already NFC.
[[nodiscard]] QString nfc(const QString &text);

// Full Unicode upper-case mapping, independent of the locale ("ß" -> "SS").
[[nodiscard]] QString upperCased(const QString &text);
