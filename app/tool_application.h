// The Qt application object of the tool: shows an error that escapes an event
// handler the way the tool reports such errors, and lets the loop go on.
#pragma once

#include <QApplication>

namespace vostrel {

class ToolApplication : public QApplication {
  public:
    ToolApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// A modal error box with the application title as caption.
void showEscapedError(const char *message);

} // namespace vostrel
