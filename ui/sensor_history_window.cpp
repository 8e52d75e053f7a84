// The history window's widgets and charts; what they show comes from
// plotHistory, their ticks from plot_ticks.
#include "ui/sensor_history_window.h"

#include "phone/phone_texts.h"
#include "ui/window_place.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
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
// marks'. Lighter ones stand out on a dark background.
const QColor ReadingColours[] = {QColor(31, 119, 180), QColor(255, 127, 14),  QColor(148, 103, 189),
                                 QColor(140, 86, 75),  QColor(227, 119, 194), QColor(23, 190, 207)};
const QColor LostColour(214, 39, 40);
const QColor ConnectedColour(44, 160, 44);

bool isDark(const QPalette &palette) {
    return palette.color(QPalette::Base).lightness() < 128;
}

QColor onBackground(const QColor &colour, bool dark) {
    return dark ? colour.lighter(150) : colour;
}

// Qt Charts gives each axis label this much room either side of its text.
constexpr qreal LabelPadding = 4;
// The pointer reads the points this many pixels either side of it.
constexpr qreal ReadoutReach = 12;

// Local time's distance from UTC now, for the labels.
int utcOffsetNow() {
    return QDateTime::currentDateTime().offsetFromUtc();
}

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
QLineSeries *makeMarks(const QString &name, Qt::PenStyle style) {
    auto *marks = new QLineSeries;
    marks->setName(name);
    QPen pen;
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

void setPenColour(QLineSeries *series, const QColor &colour) {
    QPen pen = series->pen();
    if (pen.color() == colour)
        return;
    pen.setColor(colour);
    series->setPen(pen);
}

// Screen readers are told that the history is a window of its own, not a
// part of one.
QAccessibleInterface *historyWindowAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("vostrel::SensorHistoryWindow") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

SensorHistoryWindow::SensorHistoryWindow(SensorHistory &history, UserDialogs &dialogs,
                                         QWidget *owner)
    : QWidget(owner, Qt::Window), history_(history), dialogs_(dialogs),
      saveDialog_({FileDialogSettings::Kind::Save, QStringLiteral("Save Sensor History"),
                   QStringLiteral("CSV files|*.csv"), QStringLiteral("*.csv"),
                   QStringLiteral("sensor-history.csv")}) {
    static const bool accessibleAsAWindow = [] {
        QAccessible::installFactory(historyWindowAccessible);
        return true;
    }();
    (void)accessibleAsAWindow;
    setObjectName(QStringLiteral("SensorHistoryWindow"));
    setWindowTitle(QStringLiteral("Sensor History"));
    // The main window's close box ends the program whether or not this one
    // is open.
    setAttribute(Qt::WA_QuitOnClose, false);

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
    ReadoutLabel = new QLabel(QString::fromLatin1(ReadoutHint), this);
    ReadoutLabel->setObjectName(QStringLiteral("ReadoutLabel"));
    ReadoutLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    volts_ = makePlot(QStringLiteral("Voltages (V)"), ReadingUnit::Volt);
    celsius_ = makePlot(QString::fromUtf8("Temperatures (\u00b0C)"), ReadingUnit::Celsius);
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
        chart->legend()->setMinimumWidth(metrics.horizontalAdvance(widest) + 2 * metrics.height());
    }
    VoltageView = volts_.view;
    TemperatureView = celsius_.view;
    VoltageView->setObjectName(QStringLiteral("VoltageView"));
    TemperatureView->setObjectName(QStringLiteral("TemperatureView"));
    VoltageView->setAccessibleName(QStringLiteral("Voltages plot"));
    TemperatureView->setAccessibleName(QStringLiteral("Temperatures plot"));

    auto *bar = new QHBoxLayout;
    bar->addWidget(spanLabel);
    bar->addWidget(SpanBox);
    bar->addStretch(1);
    bar->addWidget(PauseButton);
    bar->addWidget(SaveButton);
    bar->addWidget(ClearButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(ReadoutLabel);
    layout->addWidget(VoltageView, 1);
    layout->addWidget(TemperatureView, 1);

    // Escape and Ctrl+W close the window, as its close box does.
    auto *closeAction = new QAction(this);
    closeAction->setShortcuts(
        {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))});
    closeAction->setShortcutContext(Qt::WindowShortcut);
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);

    connect(SpanBox, &QComboBox::currentIndexChanged, this, &SensorHistoryWindow::refresh);
    connect(PauseButton, &QPushButton::clicked, this, &SensorHistoryWindow::PauseBtn);
    connect(SaveButton, &QPushButton::clicked, this, &SensorHistoryWindow::SaveCsvBtn);
    connect(ClearButton, &QPushButton::clicked, this, &SensorHistoryWindow::ClearBtn);

    applyPalette();
    fitOntoScreen(*this, WantedSize, LeastSize);
    history_.onChange = [this] { historyChanged(); };
    refresh();
}

SensorHistoryWindow::~SensorHistoryWindow() {
    history_.onChange = nullptr;
}

SensorHistoryWindow::Plot SensorHistoryWindow::makePlot(const QString &title, ReadingUnit unit) {
    Plot plot;
    plot.title = title;
    plot.unit = unit;
    plot.chart = new QChart;
    plot.chart->setTitle(title);
    plot.chart->legend()->setAlignment(Qt::AlignRight);
    // The room goes to the plot: thin margins, square corners; the unit is
    // in the title.
    plot.chart->layout()->setContentsMargins(2, 2, 2, 2);
    plot.chart->setMargins(QMargins(6, 2, 6, 2));
    plot.chart->setBackgroundRoundness(0);
    plot.time = new QCategoryAxis;
    plot.time->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    plot.values = new QValueAxis;
    plot.values->setTickType(QValueAxis::TicksDynamic);
    plot.chart->addAxis(plot.time, Qt::AlignBottom);
    plot.chart->addAxis(plot.values, Qt::AlignLeft);
    plot.lost = makeMarks(QStringLiteral("link lost"), Qt::DashLine);
    plot.connected = makeMarks(QStringLiteral("connected"), Qt::DotLine);
    plot.view = new QChartView(plot.chart, this);
    plot.view->setRenderHint(QPainter::Antialiasing);
    plot.view->setFocusPolicy(Qt::StrongFocus);
    plot.view->installEventFilter(this);
    plot.view->viewport()->installEventFilter(this);
    plot.view->viewport()->setMouseTracking(true);
    // The ticks follow the room the plot has, which the legend and the
    // labels themselves change.
    connect(plot.chart, &QChart::plotAreaChanged, this, [this, unit] {
        placeTicks(unit == ReadingUnit::Volt ? volts_ : celsius_);
        alignPlots();
    });
    plot.margins = plot.chart->margins();
    return plot;
}

void SensorHistoryWindow::addMarks(Plot &plot) {
    for (QLineSeries *marks : {plot.lost, plot.connected}) {
        plot.chart->addSeries(marks);
        marks->attachAxis(plot.time);
        marks->attachAxis(plot.values);
        for (QLegendMarker *marker : plot.chart->legend()->markers(marks))
            connect(marker, &QLegendMarker::clicked, this, [this, marks, &plot] {
                marks->setVisible(!marks->isVisible());
                updateLegend(plot);
            });
    }
}

QLineSeries *SensorHistoryWindow::addRun(int reading) {
    Plot &plot = plotOf(reading);
    auto *series = new QLineSeries;
    QPen pen(
        onBackground(ReadingColours[static_cast<std::size_t>(reading) % std::size(ReadingColours)],
                     isDark(palette())));
    pen.setWidth(2);
    series->setPen(pen);
    series->setName(QString::fromLatin1(Readings[reading].caption));
    plot.chart->addSeries(series);
    series->attachAxis(plot.time);
    series->attachAxis(plot.values);
    series->setVisible(!hidden_[reading]);
    const QList<QLegendMarker *> markers = plot.chart->legend()->markers(series);
    if (runs_[reading].empty()) {
        for (QLegendMarker *marker : markers)
            connect(marker, &QLegendMarker::clicked, this,
                    [this, reading] { toggleReading(reading); });
    } else {
        // Only a reading's first run stands in the legend.
        for (QLegendMarker *marker : markers)
            marker->setVisible(false);
    }
    return series;
}

void SensorHistoryWindow::toggleReading(int reading) {
    hidden_[reading] = !hidden_[reading];
    for (QLineSeries *series : runs_[reading])
        series->setVisible(!hidden_[reading]);
    updateLegend(plotOf(reading));
}

void SensorHistoryWindow::updateLegend(Plot &plot) {
    QColor shownText = palette().color(QPalette::Text), hiddenText = shownText;
    hiddenText.setAlphaF(0.4);
    for (QLegendMarker *marker : plot.chart->legend()->markers()) {
        QAbstractSeries *series = marker->series();
        bool further = false; // a reading's further runs have no entry
        for (const std::vector<QLineSeries *> &pool : runs_)
            further = further || std::find(pool.begin() + 1, pool.end(), series) != pool.end();
        // A hidden line keeps its entry, dimmed, to be shown again.
        marker->setVisible(!further);
        marker->setLabelBrush(series->isVisible() ? shownText : hiddenText);
    }
}

void SensorHistoryWindow::historyChanged() {
    // Drawn once the tick is over: the changes of one pass of the event loop
    // (a lost link's mark and sample, a connection's mark) make one redraw.
    if (paused() || !isVisible() || redrawPending_)
        return;
    redrawPending_ = true;
    QTimer::singleShot(0, this, [this] {
        redrawPending_ = false;
        if (!paused() && isVisible())
            refresh();
    });
}

void SensorHistoryWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The screen it opens on, with its frame, decides its size once.
    if (!fittedToScreen_) {
        fittedToScreen_ = true;
        fitOntoScreen(*this, size().boundedTo(WantedSize), LeastSize);
    }
    refresh();
}

void SensorHistoryWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
    // A window manager frames the window after it is shown: the frame is
    // known when the window first becomes active, and must fit as well.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !fittedToFrame_) {
        fittedToFrame_ = true;
        if (screen() != nullptr && !screen()->availableGeometry().contains(frameGeometry()))
            fitOntoScreen(*this, size(), LeastSize);
    }
}

bool SensorHistoryWindow::eventFilter(QObject *watched, QEvent *event) {
    for (Plot *plot : {&volts_, &celsius_}) {
        if (watched == plot->view &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            showFocus(*plot, event->type() == QEvent::FocusIn);
        if (watched == plot->view->viewport()) {
            if (event->type() == QEvent::MouseMove)
                readOutAt(plot->view, static_cast<QMouseEvent *>(event)->position().toPoint());
            else if (event->type() == QEvent::Leave)
                ReadoutLabel->setText(QString::fromLatin1(ReadoutHint));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SensorHistoryWindow::readOutAt(QChartView *view, const QPoint &where) {
    Plot &plot = view == volts_.view ? volts_ : celsius_;
    const QPointF inChart = plot.chart->mapFromScene(view->mapToScene(where));
    const QRectF area = plot.chart->plotArea();
    if (!area.contains(inChart) || area.width() <= 0) {
        ReadoutLabel->setText(QString::fromLatin1(ReadoutHint));
        return;
    }
    const double time = plot.chart->mapToValue(inChart, plot.lost).x();
    const double reach = (shown_.to - shown_.from) / area.width() * ReadoutReach;
    const std::optional<PlotReadout> readout = readoutAt(shown_, time, reach);
    ReadoutLabel->setText(
        readout ? QString::fromStdString(readoutText(*readout, plot.unit, utcOffsetNow()))
                : QString::fromLatin1(ReadoutHint));
}

void SensorHistoryWindow::refresh() {
    const int chosen = SpanBox->currentIndex();
    const std::optional<std::chrono::minutes> span =
        Spans[chosen >= 0 && chosen < static_cast<int>(Spans.size()) ? chosen : DefaultSpan];
    shown_ = plotHistory(history_,
                         span ? std::optional<std::chrono::milliseconds>(*span)
                              : std::optional<std::chrono::milliseconds>(),
                         PlotPointLimit, pausedAt_);

    // Each change of an axis makes the chart lay out all of its lines again:
    // only real changes are made.
    for (const auto &[shown, range] :
         {std::pair{&volts_, shown_.volts}, std::pair{&celsius_, shown_.celsius}}) {
        if (shown->time->min() != shown_.from || shown->time->max() != shown_.to)
            shown->time->setRange(shown_.from, shown_.to);
        if (shown->values->min() != range.low || shown->values->max() != range.high)
            shown->values->setRange(range.low, range.high);
    }

    for (int r = 0; r < ReadingCount; ++r) {
        const PlotSeries &series = shown_.series[r];
        std::vector<QLineSeries *> &pool = runs_[r];
        // Series are added as runs need them and then kept, emptied when not
        // needed: taking series out of a chart and adding them again costs
        // memory that the chart does not give back. There are never more
        // than half the plot's points.
        while (pool.size() < series.runs.size())
            pool.push_back(addRun(r));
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
         {std::pair{&volts_, shown_.volts}, std::pair{&celsius_, shown_.celsius}}) {
        shown->lost->replace(markLines(shown_.lost, range));
        shown->connected->replace(markLines(shown_.connected, range));
    }
    placeTicks(volts_);
    placeTicks(celsius_);
    describe();
}

void SensorHistoryWindow::placeTicks(Plot &plot) {
    const QRectF area = plot.chart->plotArea();
    const QFontMetricsF timeMetrics(plot.time->labelsFont());
    const AxisTicks time = timeTicks(
        plot.time->min(), plot.time->max(), area.width(),
        [&timeMetrics](const std::string &label) {
            // The text, its padding either side, and a little air.
            return timeMetrics.horizontalAdvance(QString::fromStdString(label)) + 2 * LabelPadding +
                   timeMetrics.averageCharWidth();
        },
        utcOffsetNow());
    if (time.step != plot.timeTicks.step || !(time.ticks == plot.timeTicks.ticks)) {
        for (const QString &label : plot.time->categoriesLabels())
            plot.time->remove(label);
        // Each tick ends a category; the first one begins a step before it,
        // off the plot, so that each label has a category's share of room.
        if (!time.ticks.empty())
            plot.time->setStartValue(time.ticks.front().at - time.step);
        for (const AxisTick &tick : time.ticks)
            plot.time->append(QString::fromStdString(tick.label), tick.at);
        plot.timeTicks = time;
    }

    const QFontMetricsF valueMetrics(plot.values->labelsFont());
    const AxisTicks values =
        valueTicks(plot.values->min(), plot.values->max(), area.height(),
                   valueMetrics.height() + 2 * LabelPadding + valueMetrics.height() / 2);
    if (values.step != plot.valueTicks.step || !(values.ticks == plot.valueTicks.ticks)) {
        plot.values->setLabelsVisible(!values.ticks.empty());
        if (!values.ticks.empty()) {
            plot.values->setTickAnchor(values.ticks.front().at);
            plot.values->setTickInterval(values.step);
            plot.values->setLabelFormat(QStringLiteral("%.%1f").arg(values.decimals));
        }
        plot.valueTicks = values;
    }
}

void SensorHistoryWindow::alignPlots() {
    // The value axes' labels differ in width ("3.70", "25"): the plot with
    // the narrower ones gets a wider margin, so that both plots' time axes
    // stand one under the other.
    const auto natural = [](const Plot &plot) {
        return plot.chart->plotArea().left() - plot.addedLeft;
    };
    const qreal left = std::max(natural(volts_), natural(celsius_));
    for (Plot *plot : {&volts_, &celsius_}) {
        const int wanted = qRound(left - natural(*plot));
        if (wanted == plot->addedLeft)
            continue;
        plot->addedLeft = wanted;
        plot->chart->setMargins(plot->margins + QMargins(wanted, 0, 0, 0));
    }
}

void SensorHistoryWindow::describe() {
    const int offset = utcOffsetNow();
    const bool any = !history_.empty();
    const QString when = QString::fromStdString(timeLabel(shown_.to, 1000, false, offset));
    for (Plot *plot : {&volts_, &celsius_}) {
        QString title = plot->title;
        if (paused())
            title += QStringLiteral(", paused at %1").arg(when);
        if (plot->chart->title() != title)
            plot->chart->setTitle(title);
        QStringList values;
        for (int r = 0; r < ReadingCount; ++r) {
            if (Readings[r].unit != plot->unit)
                continue;
            const QString name = QString::fromStdString(shown_.series[r].name);
            if (runs_[r].front()->name() != name)
                runs_[r].front()->setName(name);
            values << name;
        }
        // Screen readers hear the plot's values: the newest, or those of the
        // paused moment.
        const QString description =
            !any ? QStringLiteral("No readings yet")
                 : values.join(QStringLiteral(", ")) +
                       (paused() ? QStringLiteral(", paused at %1") : QStringLiteral(", at %1"))
                           .arg(when);
        if (plot->view->accessibleDescription() != description)
            plot->view->setAccessibleDescription(description);
    }
}

void SensorHistoryWindow::applyPalette() {
    const QPalette colours = palette();
    const bool dark = isDark(colours);
    const QColor text = colours.color(QPalette::Text);
    QColor grid = text;
    grid.setAlphaF(0.18);
    for (Plot *plot : {&volts_, &celsius_}) {
        plot->chart->setBackgroundBrush(colours.brush(QPalette::Base));
        plot->chart->setTitleBrush(text);
        plot->chart->legend()->setLabelColor(text);
        for (QAbstractAxis *axis :
             std::initializer_list<QAbstractAxis *>{plot->time, plot->values}) {
            axis->setLabelsBrush(text);
            axis->setTitleBrush(text);
            axis->setLinePenColor(text);
            axis->setGridLineColor(grid);
        }
        setPenColour(plot->lost, onBackground(LostColour, dark));
        setPenColour(plot->connected, onBackground(ConnectedColour, dark));
        showFocus(*plot, plot->view->hasFocus());
    }
    for (int r = 0; r < ReadingCount; ++r) {
        const QColor colour = onBackground(
            ReadingColours[static_cast<std::size_t>(r) % std::size(ReadingColours)], dark);
        for (QLineSeries *series : runs_[r])
            setPenColour(series, colour);
    }
    updateLegend(volts_);
    updateLegend(celsius_);
}

void SensorHistoryWindow::showFocus(Plot &plot, bool focused) {
    // Keyboard focus on a plot is a frame in the highlight colour.
    plot.chart->setBackgroundPen(focused ? QPen(palette().color(QPalette::Highlight), 3)
                                         : QPen(Qt::NoPen));
}

void SensorHistoryWindow::PauseBtn() {
    if (paused())
        pausedAt_.reset();
    else
        pausedAt_ = history_.clock();
    PauseButton->setText(paused() ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    refresh();
}

void SensorHistoryWindow::ClearBtn() {
    // Nothing to lose, nothing to ask.
    if (!history_.empty()) {
        const double oldest =
            std::chrono::duration<double, std::milli>(history_.sample(0).time.time_since_epoch())
                .count();
        const bool longAgo = shown_.to - oldest > 24.0 * 3600 * 1000;
        const QString question =
            QStringLiteral("Clear the sensor history? Its %1 samples since %2 are thrown away.")
                .arg(history_.size())
                .arg(QString::fromStdString(timeLabel(oldest, 1000, longAgo, utcOffsetNow())));
        if (!dialogs_.confirm(this, question))
            return;
    }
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

QCategoryAxis *SensorHistoryWindow::timeAxis(bool voltages) const {
    return (voltages ? volts_ : celsius_).time;
}

QValueAxis *SensorHistoryWindow::valueAxis(bool voltages) const {
    return (voltages ? volts_ : celsius_).values;
}

const AxisTicks &SensorHistoryWindow::timeTicksOf(bool voltages) const {
    return (voltages ? volts_ : celsius_).timeTicks;
}

const AxisTicks &SensorHistoryWindow::valueTicksOf(bool voltages) const {
    return (voltages ? volts_ : celsius_).valueTicks;
}

} // namespace vostrel
