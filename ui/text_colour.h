// Text colours that read on any theme: the window's black texts were drawn on
// a light button face; on a dark one the palette's window text takes their
// place. Contrast as the web's accessibility guidelines measure it.
#pragma once

#include <QColor>

namespace vostrel {

// Relative luminance, 0 (black) to 1 (white).
double relativeLuminance(const QColor &colour);
// From 1 (none) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);
bool isDarkBackground(const QColor &background);

// The colour to draw a text of the window's own colour in, on background: that
// colour, except black on a dark background, which becomes the palette's
// window text.
QColor readableTextColour(const QColor &own, const QColor &background, const QColor &windowText);

} // namespace vostrel
