// The floor window must hold the same widgets as the main window, kind by
// kind, or the start-up comparison measures two different things; its
// lettered look must carry the main window's texts in the same fonts.
#include "bench/floor_form.h"
#include "ui/form_main.h"
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// Builds the real main window and the floor side by side in one process and compares what hangs
// below each. Counts per kind are compared for both looks, texts and fonts only for the lettered
// one. The counts come from the live windows, so a control added to the tool alone makes the test
// fail until the floor gets one too.
struct WidgetCounts {
    int labels, edits, buttons, bars, menus, actions, all;
};

// findChildren searches all levels and leaves out the window itself. Separators and the menus' own
// title actions count as actions. The last figure takes in widgets of kinds not listed, so an
// extra one of those shows up as well.
WidgetCounts countWidgets(const QWidget &window) {
    return {static_cast<int>(window.findChildren<QLabel *>().size()),
            static_cast<int>(window.findChildren<QLineEdit *>().size()),
            static_cast<int>(window.findChildren<QPushButton *>().size()),
            static_cast<int>(window.findChildren<QProgressBar *>().size()),
            static_cast<int>(window.findChildren<QMenu *>().size()),
            static_cast<int>(window.findChildren<QAction *>().size()),
            static_cast<int>(window.findChildren<QWidget *>().size())};
}

using Lettering = std::tuple<QString, QString, int, bool, bool>;

// Every label's and button's text with the font it is drawn in, sorted.
std::vector<Lettering> lettering(const QWidget &window) {
    // Sorting makes the result independent of the order in which widgets were created. Duplicates
    // stay, so the number of "--" labels must match too.
    std::vector<Lettering> all;
    auto add = [&all](const QString &text, const QFont &font) {
        all.emplace_back(text, font.family(), font.pixelSize(), font.bold(), font.italic());
    };
    for (const QLabel *label : window.findChildren<QLabel *>())
        add(label->text(), label->font());
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        add(button->text(), button->font());
    std::sort(all.begin(), all.end());
    return all;
}

class FloorWindow : public ::testing::TestWithParam<vstbench::FloorLook> {};

// The fonts are registered before either window exists, so both are built under the same
// substitutions.
TEST_P(FloorWindow, HoldsTheMainWindowsWidgetsKindByKind) {
    vstbench::registerToolFonts();
    vostrel::Station station; // its default timer interval never comes due here
    vostrel::MainWindow tool(station);
    QMainWindow floor;
    vstbench::buildFloorMainWindow(floor, GetParam());
    const WidgetCounts inTool = countWidgets(tool);
    const WidgetCounts inFloor = countWidgets(floor);
    EXPECT_EQ(inFloor.labels, inTool.labels);
    EXPECT_EQ(inFloor.edits, inTool.edits);
    EXPECT_EQ(inFloor.buttons, inTool.buttons);
    EXPECT_EQ(inFloor.bars, inTool.bars);
    EXPECT_EQ(inFloor.menus, inTool.menus);
    EXPECT_EQ(inFloor.actions, inTool.actions);
    EXPECT_EQ(inFloor.all, inTool.all);
    // Ties the constants to the live count: 47 labels in the client area and 2 in the status bar
    // make 49.
    EXPECT_EQ(inFloor.labels, vstbench::FloorLabels + vstbench::FloorStatusLabels);
    // ASSERT ends the test here on null, because the lines below dereference the pointer.
    ASSERT_NE(floor.centralWidget(), nullptr);
    EXPECT_EQ(floor.centralWidget()->size(), tool.form().size());
    if (GetParam() == vstbench::FloorLook::Lettered) {
        // Only the client areas are compared, which keeps the status bar's labels out.
        EXPECT_EQ(lettering(*floor.centralWidget()), lettering(tool.form()));
        QStringList floorMenus, toolMenus;
        // Menu titles are compared in order, unlike the sorted labels; the items inside the menus
        // are compared by number only.
        for (QAction *menu : floor.menuBar()->actions())
            floorMenus << menu->text();
        for (QAction *menu : tool.menuBar()->actions())
            toolMenus << menu->text();
        EXPECT_EQ(floorMenus, toolMenus);
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, FloorWindow,
                         ::testing::Values(vstbench::FloorLook::Plain,
                                           vstbench::FloorLook::Lettered),
                         [](const auto &info) {
                             // The returned word becomes part of the test's name, so it must be
                             // unique and made of letters, digits or underscores.
                             return info.param == vstbench::FloorLook::Plain ? "Plain" : "Lettered";
                         });

} // namespace
