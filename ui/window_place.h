// Where the window opens: at its own place when it fits the screen's
// available area, otherwise moved the least distance that puts it inside.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace vostrel {

// The top-left corner for frame (the window with its decorations) inside
// available; the available area's top-left on an axis where it is too small.
QPoint placeInside(const QRect &frame, const QRect &available);

// Moves a top-level window that does not fit its screen's available area
// onto it; one that fits stays where it is.
void moveOntoScreen(QWidget &window);

} // namespace vostrel
