// The floor for the start-up benchmark: a top-level window holding as many
// widgets of each kind as the tool's main window, with no library, no
// settings and no logic behind them.
#pragma once

#include <QWidget>

namespace vstbench {

// The main window's controls by kind.
inline constexpr int FloorLabels = 47; // captions, headings and static texts
inline constexpr int FloorLineEdits = 10;
inline constexpr int FloorButtons = 5;
inline constexpr int FloorProgressBars = 1;

// Fills `window` (a parentless widget) with the floor's widgets, at the main
// window's size.
void buildFloorWindow(QWidget &window);

} // namespace vstbench
