// A history module of another version of the tool: it has the entry point,
// but answers no request of this version's interface.
#include <QWidget>

namespace vostrel {
struct HistoryWindowRequest;
} // namespace vostrel

extern "C" __attribute__((visibility("default"))) QWidget *
vostreltoolSensorHistoryWindow(const vostrel::HistoryWindowRequest &) {
    return nullptr;
}
