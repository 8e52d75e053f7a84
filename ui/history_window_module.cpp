// The entry point of libvostreltool-history.so: the one symbol the module
// exports, through which the tool makes its Sensor History window.
#include "ui/history_module.h"
#include "ui/sensor_history_window.h"

extern "C" __attribute__((visibility("default"))) QWidget *
vostreltoolSensorHistoryWindow(const vostrel::HistoryWindowRequest &request) {
    if (request.interface != vostrel::HistoryModuleInterface || request.history == nullptr ||
        request.dialogs == nullptr)
        return nullptr;
    return new vostrel::SensorHistoryWindow(*request.history, *request.dialogs);
}
