// vst-floor-window: shows the floor window (under its menu bar) and runs the event loop until it is
// closed. The start-up benchmark measures it beside vostreltool.
//   vst-floor-window              the plain floor
//   vst-floor-window --lettered   with the main window's texts and fonts
#include "bench/floor_form.h"

#include <QApplication>

#include <cstring>

int main(int argc, char **argv) {
    const bool lettered = argc > 1 && std::strcmp(argv[1], "--lettered") == 0;
    QApplication app(argc, argv);
    if (lettered)
        vstbench::registerToolFonts();
    QMainWindow window;
    vstbench::buildFloorMainWindow(window, lettered ? vstbench::FloorLook::Lettered
                                                    : vstbench::FloorLook::Plain);
    window.show();
    return QApplication::exec();
}
