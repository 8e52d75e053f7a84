// The status bar's two slots.
#include "ui/status_bar.h"

#include <QLabel>

namespace vostrel {

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("LastingMark"));
    QFont bold = mark_->font();
    bold.setBold(true);
    mark_->setFont(bold);
    mark_->setWordWrap(false);
    mark_->hide();
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("LastResult"));
    // A long line is cut by the bar's width rather than widening the fixed
    // window; its tooltip holds it whole.
    result_->setMinimumWidth(1);
    result_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mark_->setMinimumWidth(1);
    mark_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(mark_, 1);
    addWidget(result_, 1);
}

void StatusBar::setLastingMark(const QString &text) {
    mark_->setText(text);
    mark_->setToolTip(text);
    mark_->setAccessibleName(text);
    mark_->setVisible(!text.isEmpty());
}

QString StatusBar::lastingMark() const {
    return mark_->text();
}

void StatusBar::showResult(const QString &text) {
    result_->setText(text);
    result_->setToolTip(text);
    result_->setAccessibleName(text);
}

QString StatusBar::result() const {
    return result_->text();
}

} // namespace vostrel
