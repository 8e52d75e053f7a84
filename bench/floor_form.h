// The floor for the start-up benchmark: a top-level window holding as many
// widgets of each kind as the tool's main window, with no library, no
// settings and no logic behind them.
#pragma once

#include <QMainWindow>
#include <QWidget>

namespace vstbench {

// The main window's controls by kind.
inline constexpr int FloorLabels = 47; // captions, headings and static texts
inline constexpr int FloorLineEdits = 10;
inline constexpr int FloorButtons = 5;
inline constexpr int FloorProgressBars = 1;
// The main window's status bar: the last result and the lasting mark.
inline constexpr int FloorStatusLabels = 2;

enum class FloorLook {
    Plain,    // the platform's default font, short placeholder texts
    Lettered, // the main window's texts in its fonts, to tell their cost apart
};

// Fills `window` (a parentless widget) with the floor's widgets, at the main
// window's size. Lettered needs the font substitutions the tool registers
// (registerToolFonts) before the first text is laid out.
void buildFloorWindow(QWidget &window, FloorLook look = FloorLook::Plain);

// The tool's top-level window: the floor's widgets as the central widget of
// a main window, under a menu bar built as the tool's is (four menus, File
// with two separators, Phone with two items that belong to the client area,
// View and Help with one each) and over a status bar of two labels, so that
// the menus' and the status bar's cost is on both sides.
void buildFloorMainWindow(QMainWindow &window, FloorLook look = FloorLook::Plain);

// The font names the main window asks for, mapped as the tool maps them.
void registerToolFonts();

} // namespace vstbench
