// A history module of another version of the tool: it has the entry point,
// but answers no request of this version's interface.
#include <QWidget>

struct HistoryWindowRequest;

extern "C" __attribute__((visibility("default"))) QWidget *
vostreltoolSensorHistoryWindow(const HistoryWindowRequest &) {
    return nullptr;
}
