// The tool's window icon from its resources, one file a size. Each size is
// read when something first asks for it: a window manager asks for every
// size, an offscreen platform for none, and no start pays for decoding
// images it may not show.
#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QString>

namespace vostrel {

class ResourceIconEngine : public QIconEngine {
  public:
    // pattern names each size's file, "%1" standing for the size in pixels.
    ResourceIconEngine(QString pattern, QList<int> sizes);

    QIconEngine *clone() const override;
    QString key() const override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    // The file of the smallest size not below the one asked for (else the
    // largest), made smaller where it is larger, never larger.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;

    // How many of the files have been read so far.
    int filesRead() const { return static_cast<int>(read_.size()); }

  private:
    int sizeFor(const QSize &size) const;

    QString pattern_;
    QList<int> sizes_; // smallest first
    QMap<int, QPixmap> read_;
};

// The window icon, the files the desktop entry uses.
QIcon toolIcon();

} // namespace vostrel
