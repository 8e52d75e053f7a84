// The Sensor History window: a thin view over the recorder. Two plots on one
// time span, the three voltages and the three temperatures, a line through
// each run of readings and marks where the link was lost and a phone
// connected; a span selector, Pause/Resume of the view, Save CSV... and
// Clear, and a read-out of the time and values under the pointer. Ticks and
// read-out come from plain logic (plot_ticks.h, sensor_plot.h). Closing it
// (its close box, Escape, Ctrl+W) only hides it: the recording goes on in the
// main window. It opens at a size that fits its screen and follows the
// application's palette.
#pragma once

#include "ui/plot_ticks.h"
#include "ui/sensor_history.h"
#include "ui/sensor_plot.h"
#include "ui/user_dialogs.h"

#include <QMargins>
#include <QSize>
#include <QWidget>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

QT_BEGIN_NAMESPACE
class QCategoryAxis;
class QChart;
class QChartView;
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
    // The size it opens at where the screen has room, and the least it takes.
    static constexpr QSize WantedSize{820, 640};
    static constexpr QSize LeastSize{480, 360};

    QComboBox *SpanBox;
    QPushButton *PauseButton;
    QPushButton *SaveButton;
    QPushButton *ClearButton;
    QChartView *VoltageView;
    QChartView *TemperatureView;
    // The time and values under the pointer, or this hint.
    QLabel *ReadoutLabel;
    static constexpr const char *ReadoutHint = "Point at a plot to read its time and values.";

    // The handlers of the three buttons.
    void PauseBtn();
    void SaveCsvBtn();
    void ClearBtn();

    // Draws the history as it stands now, or as it stood when paused.
    // Changes of the history are drawn this way once the event loop has run.
    void refresh();
    bool paused() const { return pausedAt_.has_value(); }
    // Hides or shows a reading's line, as a click on its legend entry does.
    void toggleReading(int reading);
    bool readingShown(int reading) const { return !hidden_[reading]; }
    // Shows the read-out for a point of a plot's view (its viewport's
    // coordinates), as the pointer does.
    void readOutAt(QChartView *view, const QPoint &where);

    // What the plots hold, for tests: one line series a run of a reading (the
    // first one, which carries the legend entry, exists even when empty;
    // series left over from earlier runs are empty), and the marks of each
    // plot, each an upright line at its time.
    const std::vector<QLineSeries *> &runsOf(int reading) const { return runs_[reading]; }
    QLineSeries *lostMarks(bool voltages) const;
    QLineSeries *connectedMarks(bool voltages) const;
    QCategoryAxis *timeAxis(bool voltages) const;
    QValueAxis *valueAxis(bool voltages) const;
    // The ticks each plot's axes were given last.
    const AxisTicks &timeTicksOf(bool voltages) const;
    const AxisTicks &valueTicksOf(bool voltages) const;

  protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Plot {
        QString title;
        ReadingUnit unit = ReadingUnit::Volt;
        QChart *chart = nullptr;
        QChartView *view = nullptr;
        QCategoryAxis *time = nullptr;
        QValueAxis *values = nullptr;
        QLineSeries *lost = nullptr;
        QLineSeries *connected = nullptr;
        AxisTicks timeTicks;
        AxisTicks valueTicks;
        QMargins margins; // the chart's own
        int addedLeft = 0;
    };
    Plot makePlot(const QString &title, ReadingUnit unit);
    void addMarks(Plot &plot);
    QLineSeries *addRun(int reading);
    Plot &plotOf(int reading) {
        return Readings[reading].unit == ReadingUnit::Volt ? volts_ : celsius_;
    }
    // Ticks that fit the plot's axes as they are laid out now.
    void placeTicks(Plot &plot);
    void alignPlots();
    // Titles, legend names and what screen readers are told, from shown_.
    void describe();
    // Every entry but a reading's further runs shown, hidden lines' dimmed.
    void updateLegend(Plot &plot);
    void applyPalette();
    void showFocus(Plot &plot, bool focused);
    // Called by the recorder after each change.
    void historyChanged();

    SensorHistory &history_;
    UserDialogs &dialogs_;
    TFileDialog saveDialog_;
    Plot volts_;
    Plot celsius_;
    std::array<std::vector<QLineSeries *>, ReadingCount> runs_;
    std::array<bool, ReadingCount> hidden_{};
    // The plot as last drawn.
    SensorPlot shown_;
    std::optional<SampleClock::time_point> pausedAt_;
    bool redrawPending_ = false;
    bool fittedToScreen_ = false;
    bool fittedToFrame_ = false;
};

} // namespace vostrel
