// StatusBar: the main window's status bar, below the specified client area
// (the outer window grows by its height only). It holds a lasting mark, shown
// until what it marks is over (a phone's block that may be erased), and the
// last result worth a line (the journal's or the shop database's state);
// each is a slot of its own, so that more messages can take their places
// beside them.
#pragma once

#include <QStatusBar>

class QLabel;

namespace vostrel {

class StatusBar final : public QStatusBar {
    Q_OBJECT

  public:
    explicit StatusBar(QWidget *parent = nullptr);

    // Empty text takes the mark away.
    void setLastingMark(const QString &text);
    QString lastingMark() const;
    // Replaces the last result; empty text clears it.
    void showResult(const QString &text);
    QString result() const;

  private:
    QLabel *mark_;
    QLabel *result_;
};

} // namespace vostrel
