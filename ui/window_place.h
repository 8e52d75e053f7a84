// Where the window opens: at its own place when it fits the screen's
// available area, otherwise moved the least distance that puts it inside.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace vostrel {

// The top-left corner for frame (the window with its decorations) inside
// available; the available area's top-left on an axis where it is too small.
QPoint placeInside(const QRect &frame, const QRect &available);

// Moves a top-level window that does not fit its screen's available area
// onto it; one that fits stays where it is.
void moveOntoScreen(QWidget &window);

// The size a resizable window takes on a screen: the one it wants, made
// smaller on each axis where it would not fit the available area with its
// frame, but never below its minimum unless the area itself is smaller.
QSize sizeToFit(const QSize &wanted, const QSize &minimum, const QMargins &frame,
                const QRect &available);

// Sizes a resizable top-level window to fit its screen's available area with
// its frame, and its minimum size too, then moves it onto that area.
void fitOntoScreen(QWidget &window, const QSize &wanted, const QSize &minimum);

} // namespace vostrel
