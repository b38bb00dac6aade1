#include "contrast.h"

#include <cmath>

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &base, const QColor &background, double minimum)
{
    QColor opaque = base.toRgb();
    opaque.setAlpha(255);
    if (contrastRatio(opaque, background) >= minimum)
        return opaque;
    // Away from the background: toward black on a light one, toward white on a dark one.
    const bool darken =
        contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background);
    const QColor hsl = opaque.toHsl();
    // Whole steps of the 0..255 lightness, each converted back to 8-bit RGB and
    // measured as drawn, so that rounding cannot undo the last step.
    for (int lightness = hsl.lightness(); lightness >= 0 && lightness <= 255;
         lightness += darken ? -1 : 1) {
        const QColor candidate =
            QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
        if (contrastRatio(candidate, background) >= minimum)
            return candidate;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor Contrast::readable(const QColor &base, const QColor &background, double minimum) const
{
    return readableOn(base, background, minimum);
}

double Contrast::ratio(const QColor &a, const QColor &b) const
{
    return contrastRatio(a, b);
}
