// The window icon, read a size at a time.
#include "ui/window_icon.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace vostrel {

// Draws an icon from one square image file per pixel size, loaded on demand. A request goes to
// sizeFor, which picks a file size, then pixmap reads that file into read_ on first use and scales
// a copy to what actualSize allows. paint draws what pixmap returns, centred in its rectangle. The
// choice of size relies on sizes_ being in ascending order, which the constructor's sort provides.
ResourceIconEngine::ResourceIconEngine(QString pattern, QList<int> sizes)
    : pattern_(std::move(pattern)), sizes_(std::move(sizes)) {
    std::sort(sizes_.begin(), sizes_.end());
}

QIconEngine *ResourceIconEngine::clone() const {
    // The copy carries the pixmaps read so far, so it need not read those files again.
    return new ResourceIconEngine(*this);
}

QString ResourceIconEngine::key() const {
    return QStringLiteral("vostreltool-resource-icon");
}

QList<QSize> ResourceIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    QList<QSize> sizes;
    for (const int size : sizes_)
        sizes << QSize(size, size);
    return sizes;
}

int ResourceIconEngine::sizeFor(const QSize &size) const {
    // The longer side decides: with toolIcon's sizes, 20x40 wants 40 and gets 48, while 300x300 is
    // past them all and gets 256.
    const int wanted = std::max(size.width(), size.height());
    for (const int available : sizes_)
        if (available >= wanted)
            return available;
    return sizes_.isEmpty() ? 0 : sizes_.last();
}

QSize ResourceIconEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State) {
    const int available = sizeFor(size);
    QSize actual(available, available);
    // Only shrinks: 48x48 for a 20x40 request becomes 20x20, but 256x256 for 300x300 stays as it
    // is.
    if (actual.width() > size.width() || actual.height() > size.height())
        actual.scale(size, Qt::KeepAspectRatio);
    return actual;
}

QPixmap ResourceIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) {
    const int available = sizeFor(size);
    if (available <= 0 || size.isEmpty())
        return {};
    auto file = read_.find(available);
    // A file that fails to load is kept as a null pixmap, so later requests do not try it again.
    if (file == read_.end())
        file = read_.insert(available, QPixmap(pattern_.arg(available)));
    QPixmap shown = *file;
    const QSize actual = actualSize(size, mode, state);
    if (!shown.isNull() && shown.size() != actual)
        shown = shown.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Disabled and selected looks come from the style, as for any icon.
    if (mode != QIcon::Normal && !shown.isNull() && qobject_cast<QApplication *>(qApp) != nullptr) {
        QStyleOption option;
        option.palette = QApplication::palette();
        shown = QApplication::style()->generatedIconPixmap(mode, shown, &option);
    }
    return shown;
}

void ResourceIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
                               QIcon::State state) {
    const QPixmap shown = pixmap(rect.size(), mode, state);
    if (shown.isNull())
        return;
    const QSize actual = shown.size();
    painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - actual.width()) / 2,
                                                      (rect.height() - actual.height()) / 2),
                              actual),
                        shown);
}

QIcon toolIcon() {
    // The QIcon takes ownership of the engine.
    return QIcon(new ResourceIconEngine(
        QStringLiteral(":/icons/hicolor/%1x%1/apps/vostreltool.png"), {16, 32, 48, 64, 128, 256}));
}

} // namespace vostrel
