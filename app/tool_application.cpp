// Escaped errors are shown, not fatal.
#include "app/tool_application.h"

#include <QMessageBox>
#include <exception>

namespace vostrel {

// Qt hands each event to notify, which wraps the base delivery so that a std::exception leaving a
// handler ends in a modal box and the event is reported as not handled.
ToolApplication::ToolApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool ToolApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showEscapedError(error.what());
    }
    return false;
}

void showEscapedError(const char *message) {
    QMessageBox::critical(nullptr, QApplication::applicationName(),
                          QString::fromLocal8Bit(message));
}

} // namespace vostrel
