// Keys the window tests press, each with its modifiers.
#pragma once

#include <Qt>

namespace vostrel::testing {

// Pairs a Qt key with the modifiers held down with it, so that a test can pass both around as one
// value.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

inline const Key AltR{Qt::Key_R, Qt::AltModifier};
inline const Key AltW{Qt::Key_W, Qt::AltModifier};
inline const Key AltE{Qt::Key_E, Qt::AltModifier};
inline const Key Return{Qt::Key_Return, Qt::NoModifier};
// Qt tells the keypad's Enter from the main Return key: another key code, and a modifier of its
// own.
inline const Key KeypadEnter{Qt::Key_Enter, Qt::KeypadModifier};
inline const Key CtrlShiftR{Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier};
inline const Key CtrlShiftW{Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier};

} // namespace vostrel::testing
