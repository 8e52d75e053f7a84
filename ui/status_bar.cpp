// The status bar's two slots.
#include "ui/status_bar.h"

#include <QAccessible>
#include <QLabel>
#include <QSizePolicy>

namespace vostrel {

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false);
    // The palette's own window text: readable on a light and on a dark theme
    // alike, never a fixed colour.
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("LastResult"));
    result_->setAccessibleName(QStringLiteral("Last result"));
    result_->setTextFormat(Qt::PlainText);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("LastingMark"));
    mark_->setAccessibleName(QStringLiteral("Pending"));
    mark_->setTextFormat(Qt::PlainText);
    QFont bold = mark_->font();
    bold.setBold(true);
    mark_->setFont(bold);
    mark_->hide();
    // A long text is cut at the window's edge, never widening the window,
    // which keeps the client area's width; the tooltip has it whole.
    for (QLabel *slot : {result_, mark_}) {
        slot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        slot->setMinimumWidth(1);
    }
    addWidget(result_, 1);
    addPermanentWidget(mark_);
}

void StatusBar::tell(QLabel *slot, const QString &text) {
    if (slot->text() == text)
        return;
    slot->setText(text);
    slot->setToolTip(text);
    slot->setVisible(!text.isEmpty() || slot->objectName() == QLatin1String("LastResult"));
    // Screen readers hear the new text as the slot's description changes.
    slot->setAccessibleDescription(text);
    if (!text.isEmpty()) {
        QAccessibleEvent told(slot, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&told);
        QAccessibleEvent alert(slot, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        emit announced(slot, text);
    }
}

void StatusBar::setLastingMark(const QString &text) {
    tell(mark_, text);
}

QString StatusBar::lastingMark() const {
    return mark_->text();
}

void StatusBar::showResult(const QString &text) {
    tell(result_, text);
}

QString StatusBar::result() const {
    return result_->text();
}

} // namespace vostrel
