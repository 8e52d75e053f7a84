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

QSize sizeToFit(const QSize &wanted, const QSize &minimum, const QMargins &frame,
                const QRect &available) {
    if (available.isEmpty())
        return wanted;
    const QSize room = available.size().shrunkBy(frame);
    const auto axis = [](int want, int least, int space) {
        return std::max(std::min(want, space), std::min(least, space));
    };
    return {axis(wanted.width(), minimum.width(), room.width()),
            axis(wanted.height(), minimum.height(), room.height())};
}

void fitOntoScreen(QWidget &window, const QSize &wanted, const QSize &minimum) {
    if (window.screen() == nullptr)
        return;
    const QRect available = window.screen()->availableGeometry();
    // Known once the window manager has framed the window; none before.
    const QRect frame = window.frameGeometry(), inner = window.geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    window.setMinimumSize(sizeToFit(minimum, minimum, margins, available));
    window.resize(sizeToFit(wanted, minimum, margins, available));
    moveOntoScreen(window);
}

} // namespace vostrel
