// The floor window must hold the same widgets as the main window, kind by
// kind, or the start-up comparison measures two different things.
#include "bench/floor_form.h"
#include "ui/form_main.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

struct WidgetCounts {
    int labels, edits, buttons, bars, all;
};

WidgetCounts countWidgets(const QWidget &window) {
    return {static_cast<int>(window.findChildren<QLabel *>().size()),
            static_cast<int>(window.findChildren<QLineEdit *>().size()),
            static_cast<int>(window.findChildren<QPushButton *>().size()),
            static_cast<int>(window.findChildren<QProgressBar *>().size()),
            static_cast<int>(window.findChildren<QWidget *>().size())};
}

TEST(FloorWindow, HoldsTheMainWindowsWidgetsKindByKind) {
    vostrel::TFormMain form(nullptr, nullptr);
    QWidget floor;
    vstbench::buildFloorWindow(floor);
    const WidgetCounts tool = countWidgets(form);
    const WidgetCounts bench = countWidgets(floor);
    EXPECT_EQ(bench.labels, tool.labels);
    EXPECT_EQ(bench.edits, tool.edits);
    EXPECT_EQ(bench.buttons, tool.buttons);
    EXPECT_EQ(bench.bars, tool.bars);
    EXPECT_EQ(bench.all, tool.all);
    EXPECT_EQ(bench.labels, vstbench::FloorLabels);
    EXPECT_EQ(floor.size(), form.size());
}

} // namespace
