// The least move that puts the window on the screen.
#include "ui/window_place.h"

#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

namespace vostrel {

namespace {
// Works out where a top-level window goes and how large it may be, and stores its corner between
// runs. placeInside treats the two axes separately, and moveOntoScreen applies its answer to a
// real window. fitOntoScreen sets the sizes from sizeToFit first and moves the window last.
// keepPlace and readKeptPlace share one key and one form, two numbers in a list, and placeToOpenAt
// decides whether such a place can still be used.
int placeOnAxis(int start, int length, int availableStart, int availableLength) {
    if (length > availableLength)
        return availableStart;
    // The check above keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A start of 1800 with length 400 in an area from 0 to 1920 gives 1520.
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
    // For a top-level window move() takes the corner of the frame, not of the client area, so the
    // frame's corner is what is compared.
    if (place != window.frameGeometry().topLeft())
        window.move(place);
}

namespace {
constexpr const char *PlaceKey = "Window/Place";
} // namespace

QString keptPlaceFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vostreltool/window.ini");
}

std::optional<QPoint> readKeptPlace(const QString &file) {
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    const QSettings kept(file, QSettings::IniFormat);
    if (kept.status() != QSettings::NoError)
        return std::nullopt;
    // Written as "x, y"; anything else is no place.
    const QStringList parts = kept.value(QLatin1String(PlaceKey)).toStringList();
    if (parts.size() != 2)
        return std::nullopt;
    // toInt gives 0 for text that is no number; without these flags such text would pass as a real
    // coordinate.
    bool xRead = false, yRead = false;
    const int x = parts[0].trimmed().toInt(&xRead);
    const int y = parts[1].trimmed().toInt(&yRead);
    if (!xRead || !yRead)
        return std::nullopt;
    return QPoint(x, y);
}

bool keepPlace(const QString &file, QPoint place, QString &why) {
    const QString folder = QFileInfo(file).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        why = QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    QSettings kept(file, QSettings::IniFormat);
    kept.setValue(QLatin1String(PlaceKey),
                  QStringList{QString::number(place.x()), QString::number(place.y())});
    // setValue only changes the settings in memory; sync writes them now, so that the status below
    // tells whether the write worked.
    kept.sync();
    if (kept.status() != QSettings::NoError) {
        why = QStringLiteral("%1 cannot be written").arg(QDir::toNativeSeparators(file));
        return false;
    }
    return true;
}

QPoint placeToOpenAt(const std::optional<QPoint> &kept, QSize frameSize,
                     const QList<QRect> &availableAreas, QPoint usual) {
    if (!kept)
        return usual;
    const QRect frame(*kept, frameSize);
    // A frame that straddles two screens lies wholly in neither area, so it opens at the usual
    // place.
    for (const QRect &area : availableAreas)
        if (area.contains(frame))
            return *kept;
    return usual;
}

QSize sizeToFit(const QSize &wanted, const QSize &minimum, const QMargins &frame,
                const QRect &available) {
    if (available.isEmpty())
        return wanted;
    const QSize room = available.size().shrunkBy(frame);
    // With want 1000 and least 600, a space of 800 gives 800 and a space of 500 gives 500; a want
    // below least is raised to least if there is room.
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
    // QRect's right and bottom name the last pixel inside, in both rectangles alike, so the
    // differences are the exact frame widths.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    // The minimum is set first, since a larger one left in force would stop the resize from going
    // below it.
    window.setMinimumSize(sizeToFit(minimum, minimum, margins, available));
    window.resize(sizeToFit(wanted, minimum, margins, available));
    moveOntoScreen(window);
}

} // namespace vostrel
