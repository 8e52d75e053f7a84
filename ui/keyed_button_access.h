// What assistive technology is told of a button whose keys are not its
// caption's letter: the phone buttons keep "&Read Phone" and "&Write Phone" as
// captions, but Alt+R and Alt+W press the file buttons; a screen reader must
// hear Ctrl+Shift+R and Ctrl+Shift+W, the keys that do press them.
#pragma once

#include <QKeySequence>

class QAbstractButton;

namespace vostrel {

// From now on, button is told to assistive technology with keys as its
// shortcut, in place of its caption's letter. Call before anything asks
// about the button.
void tellKeysOf(QAbstractButton &button, const QKeySequence &keys);

} // namespace vostrel
