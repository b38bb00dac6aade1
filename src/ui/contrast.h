#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Contrast of text colours against their background, as the WCAG defines it
// (relative luminance of the sRGB colours, from 1:1 to 21:1). The views need
// 4.5:1 for every coloured text, whatever palette the desktop uses.

// The contrast ratio of two opaque colours; alpha is ignored. Symmetric.
[[nodiscard]] double contrastRatio(const QColor &a, const QColor &b);

// `base` when it already reaches `minimum` against `background`; otherwise the
// nearest colour of the same hue and saturation, darkened on a light
// background or lightened on a dark one, that does. Black or white when even
// they fall short.
[[nodiscard]] QColor readableOn(const QColor &base, const QColor &background, double minimum = 4.5);

// The two functions for the QML theme, as the singleton "Contrast".
class Contrast : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // See readableOn.
    Q_INVOKABLE QColor readable(const QColor &base, const QColor &background,
                                double minimum = 4.5) const;
    // See contrastRatio.
    Q_INVOKABLE double ratio(const QColor &a, const QColor &b) const;
};
