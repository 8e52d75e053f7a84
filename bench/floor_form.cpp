// The floor window's widgets, laid out on a plain grid. Texts are short
// placeholders; fonts and colours are the platform's defaults.
#include "bench/floor_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace vstbench {

void buildFloorWindow(QWidget &window) {
    window.setWindowTitle(QStringLiteral("Floor"));
    window.setFixedSize(553, 505);
    for (int i = 0; i < FloorLabels; ++i) {
        auto *label = new QLabel(QStringLiteral("Label %1").arg(i), &window);
        label->move(16 + (i % 6) * 72, 16 + (i / 6) * 22);
    }
    for (int i = 0; i < FloorLineEdits; ++i) {
        auto *edit = new QLineEdit(QStringLiteral("0"), &window);
        edit->setGeometry(16 + (i % 4) * 104, 200 + (i / 4) * 72, 57, 21);
    }
    for (int i = 0; i < FloorButtons; ++i) {
        auto *button = new QPushButton(QStringLiteral("Button %1").arg(i), &window);
        button->setGeometry(464, 24 + i * 56, 75, 25);
    }
    for (int i = 0; i < FloorProgressBars; ++i) {
        auto *bar = new QProgressBar(&window);
        bar->setGeometry(16, 472, 521, 13);
        bar->setRange(0, 60);
    }
}

} // namespace vstbench
