// The history window's widgets and charts; what they show comes from
// plotHistory.
#include "ui/sensor_history_window.h"

#include "ui/sensor_plot.h"

#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

namespace vostrel {

const std::array<std::optional<std::chrono::minutes>, 4> SensorHistoryWindow::Spans = {
    std::chrono::minutes(1), std::chrono::minutes(10), std::chrono::minutes(60), std::nullopt};

namespace {

// One colour a reading, shared by all of its runs, in the readings' order
// (taken round again should there be more readings); red and green are the
// marks'.
const QColor ReadingColours[] = {QColor(31, 119, 180), QColor(255, 127, 14),  QColor(148, 103, 189),
                                 QColor(140, 86, 75),  QColor(227, 119, 194), QColor(23, 190, 207)};
const QColor LostColour(214, 39, 40);
const QColor ConnectedColour(44, 160, 44);

QList<QPointF> pointsOf(const PlotRun &run) {
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(run.size()));
    for (const PlotPoint &point : run)
        points.append(QPointF(point.time, point.value));
    return points;
}

// The marks of one kind are one series: an upright line through the whole
// plot at each mark, joined below the plot, where the chart clips the joins
// away. One series draws any number of marks.
QLineSeries *makeMarks(const QString &name, const QColor &colour, Qt::PenStyle style) {
    auto *marks = new QLineSeries;
    marks->setName(name);
    QPen pen(colour);
    pen.setWidth(2);
    pen.setStyle(style);
    marks->setPen(pen);
    return marks;
}

QList<QPointF> markLines(const std::vector<double> &times, const ValueRange &range) {
    const double below = range.low - (range.high - range.low);
    QList<QPointF> points;
    for (const double at : times)
        points << QPointF(at, below) << QPointF(at, range.high) << QPointF(at, below);
    return points;
}

} // namespace

SensorHistoryWindow::SensorHistoryWindow(SensorHistory &history, UserDialogs &dialogs,
                                         QWidget *owner)
    : QWidget(owner, Qt::Window), history_(history), dialogs_(dialogs),
      saveDialog_({FileDialogSettings::Kind::Save, QStringLiteral("Save Sensor History"),
                   QStringLiteral("CSV files|*.csv"), QStringLiteral("*.csv"),
                   QStringLiteral("sensor-history.csv")}) {
    setObjectName(QStringLiteral("SensorHistoryWindow"));
    setWindowTitle(QStringLiteral("Sensor History"));
    // The main window's close box ends the program whether or not this one
    // is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(820, 640);

    SpanBox = new QComboBox(this);
    SpanBox->setObjectName(QStringLiteral("SpanBox"));
    SpanBox->addItems({QStringLiteral("Last minute"), QStringLiteral("Last 10 minutes"),
                       QStringLiteral("Last 60 minutes"), QStringLiteral("All")});
    SpanBox->setCurrentIndex(DefaultSpan);
    auto *spanLabel = new QLabel(QStringLiteral("S&how:"), this);
    spanLabel->setBuddy(SpanBox);
    PauseButton = new QPushButton(QStringLiteral("&Pause"), this);
    PauseButton->setObjectName(QStringLiteral("PauseButton"));
    SaveButton = new QPushButton(QString::fromUtf8("&Save CSV\u2026"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    ClearButton = new QPushButton(QStringLiteral("&Clear"), this);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));

    volts_ = makePlot(QStringLiteral("Voltages"), QStringLiteral("V"), "%.2f");
    celsius_ = makePlot(QStringLiteral("Temperatures"), QString::fromUtf8("\u00b0C"), "%.1f");
    for (int r = 0; r < ReadingCount; ++r)
        runs_[r].push_back(addRun(r));
    // After the readings, so that they come last in the legend.
    addMarks(volts_);
    addMarks(celsius_);
    // Legends of one width, whatever their texts, so that the two plots'
    // time axes stand one under the other.
    const QString widest = QString::fromUtf8("VBattMiddle -000.00 \u00b0C");
    for (QChart *chart : {volts_.chart, celsius_.chart}) {
        const QFontMetrics metrics(chart->legend()->font());
        chart->legend()->setMinimumWidth(metrics.horizontalAdvance(widest) + 4 * metrics.height());
    }
    VoltageView = new QChartView(volts_.chart, this);
    TemperatureView = new QChartView(celsius_.chart, this);
    for (QChartView *view : {VoltageView, TemperatureView})
        view->setRenderHint(QPainter::Antialiasing);
    VoltageView->setObjectName(QStringLiteral("VoltageView"));
    TemperatureView->setObjectName(QStringLiteral("TemperatureView"));

    auto *bar = new QHBoxLayout;
    bar->addWidget(spanLabel);
    bar->addWidget(SpanBox);
    bar->addStretch(1);
    bar->addWidget(PauseButton);
    bar->addWidget(SaveButton);
    bar->addWidget(ClearButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(VoltageView, 1);
    layout->addWidget(TemperatureView, 1);

    connect(SpanBox, &QComboBox::currentIndexChanged, this, &SensorHistoryWindow::refresh);
    connect(PauseButton, &QPushButton::clicked, this, &SensorHistoryWindow::PauseBtn);
    connect(SaveButton, &QPushButton::clicked, this, &SensorHistoryWindow::SaveCsvBtn);
    connect(ClearButton, &QPushButton::clicked, this, &SensorHistoryWindow::ClearBtn);

    history_.onChange = [this] { historyChanged(); };
    refresh();
}

SensorHistoryWindow::~SensorHistoryWindow() {
    history_.onChange = nullptr;
}

SensorHistoryWindow::Plot SensorHistoryWindow::makePlot(const QString &title, const QString &unit,
                                                        const char *labelFormat) {
    Plot plot;
    plot.chart = new QChart;
    plot.chart->setTitle(title);
    plot.chart->legend()->setAlignment(Qt::AlignRight);
    plot.time = new QDateTimeAxis;
    plot.time->setFormat(QStringLiteral("HH:mm:ss"));
    plot.time->setTickCount(7);
    plot.values = new QValueAxis;
    plot.values->setTitleText(unit);
    plot.values->setLabelFormat(QString::fromLatin1(labelFormat));
    plot.chart->addAxis(plot.time, Qt::AlignBottom);
    plot.chart->addAxis(plot.values, Qt::AlignLeft);
    plot.lost = makeMarks(QStringLiteral("link lost"), LostColour, Qt::DashLine);
    plot.connected = makeMarks(QStringLiteral("connected"), ConnectedColour, Qt::DotLine);
    return plot;
}

void SensorHistoryWindow::addMarks(Plot &plot) {
    for (QLineSeries *marks : {plot.lost, plot.connected}) {
        plot.chart->addSeries(marks);
        marks->attachAxis(plot.time);
        marks->attachAxis(plot.values);
    }
}

QLineSeries *SensorHistoryWindow::addRun(int reading) {
    const Plot &plot = plotOf(reading);
    auto *series = new QLineSeries;
    QPen pen(ReadingColours[static_cast<std::size_t>(reading) % std::size(ReadingColours)]);
    pen.setWidth(2);
    series->setPen(pen);
    series->setName(QString::fromLatin1(Readings[reading].caption));
    plot.chart->addSeries(series);
    series->attachAxis(plot.time);
    series->attachAxis(plot.values);
    // Only a reading's first run stands in the legend.
    if (!runs_[reading].empty())
        for (QLegendMarker *marker : plot.chart->legend()->markers(series))
            marker->setVisible(false);
    return series;
}

void SensorHistoryWindow::historyChanged() {
    // Drawn once the tick is over: the changes of one pass of the event loop
    // (a lost link's mark and sample, a connection's mark) make one redraw.
    if (paused_ || !isVisible() || redrawPending_)
        return;
    redrawPending_ = true;
    QTimer::singleShot(0, this, [this] {
        redrawPending_ = false;
        if (!paused_ && isVisible())
            refresh();
    });
}

void SensorHistoryWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!paused_)
        refresh();
}

void SensorHistoryWindow::refresh() {
    const int chosen = SpanBox->currentIndex();
    const std::optional<std::chrono::minutes> span =
        Spans[chosen >= 0 && chosen < static_cast<int>(Spans.size()) ? chosen : DefaultSpan];
    const SensorPlot plot =
        plotHistory(history_, span ? std::optional<std::chrono::milliseconds>(*span)
                                   : std::optional<std::chrono::milliseconds>());

    const QDateTime from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(plot.from));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(plot.to));
    // Each change of an axis makes the chart lay out all of its lines again:
    // only real changes are made.
    for (const auto &[shown, range] :
         {std::pair{&volts_, plot.volts}, std::pair{&celsius_, plot.celsius}}) {
        if (shown->time->min() != from || shown->time->max() != to)
            shown->time->setRange(from, to);
        if (shown->values->min() != range.low || shown->values->max() != range.high)
            shown->values->setRange(range.low, range.high);
    }

    for (int r = 0; r < ReadingCount; ++r) {
        const PlotSeries &series = plot.series[r];
        std::vector<QLineSeries *> &pool = runs_[r];
        // Series are added as runs need them and then kept, emptied when not
        // needed: taking series out of a chart and adding them again costs
        // memory that the chart does not give back. There are never more
        // than half the plot's points.
        while (pool.size() < series.runs.size())
            pool.push_back(addRun(r));
        const QString name = QString::fromStdString(series.name);
        if (pool.front()->name() != name)
            pool.front()->setName(name);
        for (std::size_t i = 0; i < pool.size(); ++i) {
            const bool has = i < series.runs.size();
            if (!has && pool[i]->count() == 0)
                continue;
            pool[i]->replace(has ? pointsOf(series.runs[i]) : QList<QPointF>());
            // A reading alone between two gaps has no line to be seen by.
            const bool alone = has && series.runs[i].size() == 1;
            if (pool[i]->pointsVisible() != alone)
                pool[i]->setPointsVisible(alone);
        }
    }

    for (const auto &[shown, range] :
         {std::pair{&volts_, plot.volts}, std::pair{&celsius_, plot.celsius}}) {
        shown->lost->replace(markLines(plot.lost, range));
        shown->connected->replace(markLines(plot.connected, range));
    }
}

void SensorHistoryWindow::PauseBtn() {
    paused_ = !paused_;
    PauseButton->setText(paused_ ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    if (!paused_)
        refresh();
}

void SensorHistoryWindow::ClearBtn() {
    history_.clear();
    // Cleared is shown at once, even while the view is paused.
    refresh();
}

void SensorHistoryWindow::SaveCsvBtn() {
    if (!saveDialog_.Execute(dialogs_, this))
        return;
    const QString path = saveDialog_.FileName();
    const QByteArray text = QByteArray::fromStdString(historyCsv(history_));
    QSaveFile file(path);
    // The file is replaced only once every line is on disk.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        dialogs_.showMessage(
            this, QStringLiteral("Error: The sensor history could not be saved to %1: %2")
                      .arg(path, why));
    }
}

QLineSeries *SensorHistoryWindow::lostMarks(bool voltages) const {
    return (voltages ? volts_ : celsius_).lost;
}

QLineSeries *SensorHistoryWindow::connectedMarks(bool voltages) const {
    return (voltages ? volts_ : celsius_).connected;
}

QDateTimeAxis *SensorHistoryWindow::timeAxis(bool voltages) const {
    return (voltages ? volts_ : celsius_).time;
}

QValueAxis *SensorHistoryWindow::valueAxis(bool voltages) const {
    return (voltages ? volts_ : celsius_).values;
}

} // namespace vostrel
