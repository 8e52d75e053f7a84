// vst-floor-window: shows the floor window and runs the event loop until it is
// closed. The start-up benchmark measures it beside vostreltool.
#include "bench/floor_form.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    vstbench::buildFloorWindow(window);
    window.show();
    return QApplication::exec();
}
