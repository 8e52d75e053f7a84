// StatusBar: the main window's status bar, below the client area (the outer
// window grows by its height only). It holds a lasting mark, shown until what
// it marks is over, and the last result worth a line ("Eelite Block written",
// "Backup: ...", a block file read or written), kept until the next action
// replaces or clears it. Both are drawn in the theme's own text colour, and
// each change is announced to screen readers.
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

    // The two slots, for tests and for assistive technology.
    QLabel *markLabel() const { return mark_; }
    QLabel *resultLabel() const { return result_; }

  signals:
    // A new text was announced to screen readers (an alert on its slot).
    void announced(QLabel *slot, const QString &text);

  private:
    // A slot's text shown, described and announced.
    void tell(QLabel *slot, const QString &text);

    QLabel *mark_;
    QLabel *result_;
};

} // namespace vostrel
