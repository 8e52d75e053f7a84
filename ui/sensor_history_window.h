// The Sensor History window: a thin view over the recorder. Two plots on one
// time span, the three voltages and the three temperatures, a line through
// each run of readings and marks where the link was lost and a phone
// connected; a span selector, Pause/Resume of the view, Save CSV... and Clear.
// Closing it only hides it: the recording goes on in the main window.
#pragma once

#include "ui/sensor_history.h"
#include "ui/user_dialogs.h"

#include <QWidget>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

class QComboBox;
class QPushButton;

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace vostrel {

class SensorHistoryWindow : public QWidget {
    Q_OBJECT

  public:
    SensorHistoryWindow(SensorHistory &history, UserDialogs &dialogs, QWidget *owner = nullptr);
    ~SensorHistoryWindow() override;

    // The spans offered, in the selector's order; the last is the whole run.
    static const std::array<std::optional<std::chrono::minutes>, 4> Spans;
    static constexpr int DefaultSpan = 1; // ten minutes

    QComboBox *SpanBox;
    QPushButton *PauseButton;
    QPushButton *SaveButton;
    QPushButton *ClearButton;
    QChartView *VoltageView;
    QChartView *TemperatureView;

    // The handlers of the three buttons.
    void PauseBtn();
    void SaveCsvBtn();
    void ClearBtn();

    // Draws the history as it stands now. Changes of the history are drawn
    // this way once the event loop has run.
    void refresh();
    bool paused() const { return paused_; }

    // What the plots hold, for tests: one line series a run of a reading (the
    // first one, which carries the legend entry, exists even when empty;
    // series left over from earlier runs are empty), and the marks of each
    // plot, each an upright line at its time.
    const std::vector<QLineSeries *> &runsOf(int reading) const { return runs_[reading]; }
    QLineSeries *lostMarks(bool voltages) const;
    QLineSeries *connectedMarks(bool voltages) const;
    QDateTimeAxis *timeAxis(bool voltages) const;
    QValueAxis *valueAxis(bool voltages) const;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    struct Plot {
        QChart *chart = nullptr;
        QDateTimeAxis *time = nullptr;
        QValueAxis *values = nullptr;
        QLineSeries *lost = nullptr;
        QLineSeries *connected = nullptr;
    };
    Plot makePlot(const QString &title, const QString &unit, const char *labelFormat);
    static void addMarks(Plot &plot);
    QLineSeries *addRun(int reading);
    const Plot &plotOf(int reading) const {
        return Readings[reading].unit == ReadingUnit::Volt ? volts_ : celsius_;
    }
    // Called by the recorder after each change.
    void historyChanged();

    SensorHistory &history_;
    UserDialogs &dialogs_;
    TFileDialog saveDialog_;
    Plot volts_;
    Plot celsius_;
    std::array<std::vector<QLineSeries *>, ReadingCount> runs_;
    bool paused_ = false;
    bool redrawPending_ = false;
};

} // namespace vostrel
