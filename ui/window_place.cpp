// The least move that puts the window on the screen.
#include "ui/window_place.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vostrel {

namespace {
int placeOnAxis(int start, int length, int availableStart, int availableLength) {
    if (length > availableLength)
        return availableStart;
    return std::clamp(start, availableStart, availableStart + availableLength - length);
}
} // namespace

QPoint placeInside(const QRect &frame, const QRect &available) {
    if (available.isEmpty())
        return frame.topLeft();
    return {placeOnAxis(frame.x(), frame.width(), available.x(), available.width()),
            placeOnAxis(frame.y(), frame.height(), available.y(), available.height())};
}

void moveOntoScreen(QWidget &window) {
    if (window.screen() == nullptr)
        return;
    const QPoint place = placeInside(window.frameGeometry(), window.screen()->availableGeometry());
    if (place != window.frameGeometry().topLeft())
        window.move(place);
}

} // namespace vostrel
