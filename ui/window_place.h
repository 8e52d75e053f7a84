// Where the window opens: at its own place when it fits the screen's
// available area, otherwise moved the least distance that puts it inside.
#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

namespace vostrel {

// The top-left corner for frame (the window with its decorations) inside
// available; the available area's top-left on an axis where it is too small.
QPoint placeInside(const QRect &frame, const QRect &available);

// Moves a top-level window that does not fit its screen's available area
// onto it; one that fits stays where it is.
void moveOntoScreen(QWidget &window);

// The place the window is kept at between runs: the top-left corner of its
// frame, in an ini file of the user's config folder.
QString keptPlaceFile(); // $XDG_CONFIG_HOME/vostreltool/window.ini (~/.config/...)
// None for a file that is missing or holds no usable place.
std::optional<QPoint> readKeptPlace(const QString &file);
// False with why when the file cannot be written.
bool keepPlace(const QString &file, QPoint place, QString &why);

// Where the window opens: the kept place when a frame of frameSize there lies
// wholly inside one of the screens' available areas, else usual.
QPoint placeToOpenAt(const std::optional<QPoint> &kept, QSize frameSize,
                     const QList<QRect> &availableAreas, QPoint usual);

// The size a resizable window takes on a screen: the one it wants, made
// smaller on each axis where it would not fit the available area with its
// frame, but never below its minimum unless the area itself is smaller.
QSize sizeToFit(const QSize &wanted, const QSize &minimum, const QMargins &frame,
                const QRect &available);

// Sizes a resizable top-level window to fit its screen's available area with
// its frame, and its minimum size too, then moves it onto that area.
void fitOntoScreen(QWidget &window, const QSize &wanted, const QSize &minimum);

} // namespace vostrel
