// A button's accessible interface with the keys it really has.
#include "ui/keyed_button_access.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>

namespace vostrel {

namespace {

// The property ties tellKeysOf to the accessible interface: it holds the keys as portable text,
// and its presence is what makes the factory below claim a button.
constexpr const char *KeysProperty = "vostrelAccessibleKeys";

// "&Read Phone" read as "Read Phone"; "&&" is a written ampersand.
QString withoutMnemonic(const QString &caption) {
    QString shown;
    // An ampersand is skipped and the character after it is taken as it is, so "&&" gives "&". One
    // at the very end has nothing after it and is kept.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        shown += caption[i];
    }
    return shown;
}

class KeyedButtonAccess final : public QAccessibleWidget {
  public:
    explicit KeyedButtonAccess(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Accelerator:
            return keys();
        case QAccessible::Name: {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? withoutMnemonic(button()->text()) : name;
        }
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &action) override {
        if (action == pressAction()) {
            // A disabled button ignores the request, as actionNames() does not offer it.
            // animateClick() returns at once and the click follows a moment later, so callers
            // cannot count on the handler having run.
            if (widget()->isEnabled())
                button()->animateClick();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString &action) const override {
        if (action == pressAction())
            return {keys()};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

  private:
    // The cast holds because the constructor accepts nothing but a QAbstractButton.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    QString keys() const {
        // Read from the property at every call, so a later tellKeysOf() on the same button is
        // heard without a new interface.
        return QKeySequence(widget()->property(KeysProperty).toString())
            .toString(QKeySequence::NativeText);
    }
};

QAccessibleInterface *keyedButtonFactory(const QString &, QObject *object) {
    auto *button = qobject_cast<QAbstractButton *>(object);
    // Once installed, the factory is asked about objects of the whole program; null leaves the
    // others to Qt's own interfaces.
    if (button == nullptr || !button->property(KeysProperty).isValid())
        return nullptr;
    return new KeyedButtonAccess(button);
}

} // namespace

void tellKeysOf(QAbstractButton &button, const QKeySequence &keys) {
    // The static's initialiser runs once, so further buttons do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(keyedButtonFactory);
        return true;
    }();
    (void)installed;
    // Set before the query below, since the factory declines a button without the property.
    button.setProperty(KeysProperty, keys.toString(QKeySequence::PortableText));
    // Qt may have made the button's interface already, with its caption's
    // letter: that interface gives way to ours.
    QAccessibleInterface *told = QAccessible::queryAccessibleInterface(&button);
    // An interface of our own stays. After a foreign one is deleted, the second query goes through
    // the factory and registers ours.
    if (told != nullptr && dynamic_cast<KeyedButtonAccess *>(told) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(told));
        QAccessible::queryAccessibleInterface(&button);
    }
}

} // namespace vostrel
