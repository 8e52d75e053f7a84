// Luminance, contrast, and the black that gives way on a dark background.
#include "ui/text_colour.h"

#include <cmath>

namespace vostrel {

namespace {
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
} // namespace

double relativeLuminance(const QColor &colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDarkBackground(const QColor &background) {
    // Dark where white text would contrast more than black.
    return contrastRatio(background, Qt::white) > contrastRatio(background, Qt::black);
}

QColor readableTextColour(const QColor &own, const QColor &background, const QColor &windowText) {
    if (own.toRgb() == QColor(Qt::black) && isDarkBackground(background))
        return windowText;
    return own;
}

} // namespace vostrel
