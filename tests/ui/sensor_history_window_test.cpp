// The Sensor History window over a session of ticks through the real timer
// handler and connection worker (the fake library plays the phone): the
// points of each series, the gaps of a failed read, of a reading that is no
// number and of a lost link, the marks of the loss and of each connection,
// the legend; Pause, the span, Clear, Save CSV... and closing the window;
// the ticks the axes are given, labels that are never cut, the read-out
// under the pointer, the legend hiding lines, the palette, what screen
// readers are told, the keys that close it, the paused legend and Clear's
// question. What the charts hold is checked, not their pixels.
#include "tests/phone/phone_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/ui/fake_user_dialogs.h"
#include "ui/sensor_history_window.h"
#include "ui/sensor_plot.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

// Points in failure messages as (time, value), texts as texts.
void PrintTo(const QPointF &point, std::ostream *out) {
    *out << "(" << std::fixed << point.x() << ", " << point.y() << ")";
}
void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vostrel {
namespace {

using std::chrono::seconds;

const SampleClock::time_point Start{seconds{1797935700}};

double ms(int second) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   (Start + seconds(second)).time_since_epoch())
                                   .count());
}

// The window draws what came once the event loop has run.
void settle() {
    QCoreApplication::processEvents();
}

// A series' runs as drawn: the points of each line series that has any.
std::vector<std::vector<QPointF>> drawn(const SensorHistoryWindow &view, int reading) {
    settle();
    std::vector<std::vector<QPointF>> runs;
    for (QLineSeries *series : view.runsOf(reading)) {
        const QList<QPointF> points = series->points();
        if (!points.isEmpty())
            runs.emplace_back(points.begin(), points.end());
    }
    return runs;
}

// The times of the upright lines of a mark series.
std::vector<double> markTimes(QLineSeries *marks) {
    settle();
    std::set<double> times;
    for (const QPointF &point : marks->points())
        times.insert(point.x());
    return {times.begin(), times.end()};
}

class HistoryWindow : public testing::PhoneTest {
  protected:
    void SetUp() override {
        PhoneTest::SetUp();
        playConnectingPhone();
        // The next ping after a loss is set goes unanswered, then the phone
        // answers again: the worker the loss starts finds it at once.
        fake.WPingMobile = [this](int32_t) { return pingsLost.exchange(false) ? 0 : 1; };
        fake.WGetSensorData = [this](int32_t, SensorData *data) {
            *data = readings;
            return sensorsRead ? 1 : 0;
        };
        form->history().clock = [this] { return now; };
        form->history().tickInterval = seconds(1);
        view = std::make_unique<SensorHistoryWindow>(form->history(), viewDialogs);
        view->show();
    }
    void TearDown() override {
        view.reset();
        PhoneTest::TearDown();
    }

    void at(int second) { now = Start + seconds(second); }
    // One tick at that second, the phone answering with those readings.
    void tick(int second, SensorData data, bool read = true) {
        at(second);
        readings = data;
        sensorsRead = read;
        form->PollTimerTick();
    }
    // A tick that finds no phone starts a worker; the phone is identified a
    // second later.
    void connectAt(int second) {
        at(second);
        ASSERT_EQ(MobileConnected.load(), 0);
        if (InitThreadActive.load() == 0)
            form->PollTimerTick();
        at(second + 1);
        runWorkerToEnd();
        ASSERT_EQ(MobileConnected.load(), 1);
    }

    // The session the test feeds: no phone at 0, connected at 1, readings at
    // 2 and 3, a failed sensor read at 4, VBattMax no number at 5, the link
    // lost at 6 and the phone connected again at 7, readings at 8 and 9.
    void feedSession() {
        connectAt(0);
        tick(2, A);
        tick(3, B);
        tick(4, B, false);
        tick(5, C);
        pingsLost = true;
        tick(6, A);
        ASSERT_EQ(MobileConnected.load(), 0);
        at(7);
        runWorkerToEnd(); // the worker the lost link started at once
        ASSERT_EQ(MobileConnected.load(), 1);
        tick(8, D);
        tick(9, E);
    }

    const SensorData A{3.90, 4.10, 3.70, 25.50, 21.25, 30.00};
    const SensorData B{3.91, 4.12, 3.71, 25.60, 21.30, 30.10};
    const SensorData C{3.92, NAN, 3.72, 25.70, 21.35, 30.20};
    const SensorData D{3.88, 4.08, 3.69, 25.40, 21.20, 29.90};
    const SensorData E{3.89, 4.09, 3.68, 25.30, 21.15, 29.80};

    std::atomic<bool> pingsLost{false};
    SensorData readings{};
    bool sensorsRead = true;
    SampleClock::time_point now = Start;
    testing::DialogLog viewLog;
    testing::FakeUserDialogs viewDialogs{viewLog};
    std::unique_ptr<SensorHistoryWindow> view;
};

TEST_F(HistoryWindow, ASessionShowsItsPointsGapsAndMarks) {
    feedSession();
    EXPECT_EQ(view->windowTitle(), "Sensor History");
    EXPECT_FALSE(view->isModal());

    using Runs = std::vector<std::vector<QPointF>>;
    // VBattMiddle: nothing before the phone, gaps at the failed read (4) and
    // the lost link (6), never a zero there.
    EXPECT_EQ(
        drawn(*view, 0),
        (Runs{{{ms(2), 3.90}, {ms(3), 3.91}}, {{ms(5), 3.92}}, {{ms(8), 3.88}, {ms(9), 3.89}}}));
    // VBattMax was no number at 5: one gap from 4 to 7.
    EXPECT_EQ(drawn(*view, 1),
              (Runs{{{ms(2), 4.10}, {ms(3), 4.12}}, {{ms(8), 4.08}, {ms(9), 4.09}}}));
    EXPECT_EQ(drawn(*view, 5), (Runs{{{ms(2), 30.00}, {ms(3), 30.10}},
                                     {{ms(5), 30.20}},
                                     {{ms(8), 29.90}, {ms(9), 29.80}}}));
    for (int r = 0; r < ReadingCount; ++r)
        for (const auto &run : drawn(*view, r))
            for (const QPointF &point : run) {
                EXPECT_NE(point.y(), 0.0) << r;
                for (const int gap : {0, 1, 4, 6, 7})
                    EXPECT_NE(point.x(), ms(gap)) << "reading " << r << " at " << gap;
            }
    // A reading alone between gaps is drawn as a point.
    EXPECT_TRUE(view->runsOf(0)[1]->pointsVisible());
    EXPECT_FALSE(view->runsOf(0)[0]->pointsVisible());

    // The loss at 6 and the two connections, at 1 and 7, on both plots.
    for (const bool volts : {true, false}) {
        SCOPED_TRACE(volts ? "voltages" : "temperatures");
        EXPECT_EQ(markTimes(view->lostMarks(volts)), std::vector<double>{ms(6)});
        EXPECT_EQ(markTimes(view->connectedMarks(volts)), (std::vector<double>{ms(1), ms(7)}));
        // One shared time span: the last ten minutes up to the newest tick.
        EXPECT_EQ(view->timeAxis(volts)->max(), ms(9));
        EXPECT_EQ(view->timeAxis(volts)->min(), ms(9) - 600'000);
    }
    EXPECT_LT(view->valueAxis(true)->min(), 3.68);
    EXPECT_GT(view->valueAxis(true)->max(), 4.12);
    EXPECT_LT(view->valueAxis(false)->min(), 21.15);
    EXPECT_GT(view->valueAxis(false)->max(), 30.20);

    // The legend: each reading once, named as in the main window with its
    // newest value; the further runs of a reading are not in it. Its markers
    // show once the legend is laid out.
    settle();
    const char *names[ReadingCount] = {"VBattMiddle 3.89 V",    "VBattMax 4.09 V",
                                       "VBattMin 3.68 V",       "BattTemp 25.30 \u00b0C",
                                       "EnvTemp 21.15 \u00b0C", "VCXOTemp 29.80 \u00b0C"};
    for (int r = 0; r < ReadingCount; ++r) {
        SCOPED_TRACE(r);
        ASSERT_FALSE(view->runsOf(r).empty());
        EXPECT_EQ(view->runsOf(r)[0]->name(), QString::fromUtf8(names[r]));
        QChart *chart =
            (Readings[r].unit == ReadingUnit::Volt ? view->VoltageView : view->TemperatureView)
                ->chart();
        for (std::size_t i = 0; i < view->runsOf(r).size(); ++i)
            for (QLegendMarker *marker : chart->legend()->markers(view->runsOf(r)[i]))
                EXPECT_EQ(marker->isVisible(), i == 0) << "run " << i;
    }
    EXPECT_EQ(view->runsOf(0)[0]->pen().color(), view->runsOf(0)[2]->pen().color());
    // The two time axes stand one under the other, though the legends'
    // texts differ in width.
    const QRectF voltageArea = view->VoltageView->chart()->plotArea();
    const QRectF temperatureArea = view->TemperatureView->chart()->plotArea();
    EXPECT_NEAR(voltageArea.left(), temperatureArea.left(), 1.0);
    EXPECT_NEAR(voltageArea.right(), temperatureArea.right(), 1.0);

    // A failed read shows in the legend as no value.
    tick(10, A, false);
    settle();
    EXPECT_EQ(view->runsOf(3)[0]->name(), "BattTemp --");
}

// Pause holds the view while the recording goes on; the span chooses what is
// shown; a closed window still records; Clear empties the history.
TEST_F(HistoryWindow, PauseSpanCloseAndClear) {
    feedSession();
    ASSERT_EQ(view->SpanBox->currentIndex(), SensorHistoryWindow::DefaultSpan);
    ASSERT_EQ(view->SpanBox->currentText(), "Last 10 minutes");

    QTest::mouseClick(view->PauseButton, Qt::LeftButton);
    EXPECT_TRUE(view->paused());
    EXPECT_EQ(view->PauseButton->text(), "&Resume");
    const auto before = drawn(*view, 0);
    const std::size_t recorded = form->history().size();
    tick(40, D);
    tick(41, E);
    EXPECT_EQ(form->history().size(), recorded + 2) << "the recording goes on";
    EXPECT_EQ(drawn(*view, 0), before) << "the view holds";
    QTest::mouseClick(view->PauseButton, Qt::LeftButton);
    EXPECT_FALSE(view->paused());
    EXPECT_EQ(view->PauseButton->text(), "&Pause");
    ASSERT_EQ(drawn(*view, 0).size(), 4u);
    EXPECT_EQ(drawn(*view, 0).back(), (std::vector<QPointF>{{ms(40), 3.88}, {ms(41), 3.89}}));

    // The last minute, up to 41 s, leaves out nothing; an hour later it
    // shows that tick alone.
    view->SpanBox->setCurrentIndex(0);
    EXPECT_EQ(view->timeAxis(true)->min(), ms(41) - 60'000);
    tick(3700, A);
    EXPECT_EQ(drawn(*view, 0), (std::vector<std::vector<QPointF>>{{{ms(3700), 3.90}}}));
    view->SpanBox->setCurrentIndex(3); // all
    EXPECT_EQ(drawn(*view, 0).size(), 5u);
    EXPECT_EQ(view->timeAxis(true)->min(), ms(0));

    // Closed, it only hides: the ticks are recorded and shown on opening.
    view->close();
    EXPECT_FALSE(view->isVisible());
    tick(3701, B);
    EXPECT_EQ(form->history().newest().time, Start + seconds(3701));
    view->show();
    EXPECT_EQ(drawn(*view, 0).back().back(), QPointF(ms(3701), 3.91));

    viewLog.confirmAnswer = true; // Clear asks first
    QTest::mouseClick(view->ClearButton, Qt::LeftButton);
    EXPECT_TRUE(form->history().empty());
    for (int r = 0; r < ReadingCount; ++r)
        EXPECT_TRUE(drawn(*view, r).empty()) << r;
    EXPECT_TRUE(view->lostMarks(true)->points().isEmpty());
    EXPECT_TRUE(view->connectedMarks(false)->points().isEmpty());
    tick(3702, C);
    EXPECT_EQ(form->history().size(), 1u) << "recording goes on after Clear";
}

std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Save CSV... writes the whole history in the columns of the record on disk;
// a file that cannot be written is told and leaves nothing behind.
TEST_F(HistoryWindow, SaveCsvWritesTheWholeHistory) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    feedSession();
    const std::string path = dir.file("history.csv");
    viewLog.answers = {QString::fromStdString(path)};
    QTest::mouseClick(view->SaveButton, Qt::LeftButton);
    ASSERT_EQ(viewLog.dialogsShown.size(), 1u);
    EXPECT_EQ(viewLog.dialogsShown[0].title, "Save Sensor History");
    EXPECT_EQ(viewLog.dialogsShown[0].kind, FileDialogSettings::Kind::Save);
    EXPECT_TRUE(viewLog.messages.isEmpty()) << viewLog.messages.join("\n").toStdString();
    const std::string text = readWhole(path);
    EXPECT_EQ(text, historyCsv(form->history()));
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "time,VBattMiddle_V,VBattMax_V,VBattMin_V,BattTemp_C,EnvTemp_C,VCXOTemp_C");
    EXPECT_NE(text.find("\n2026-12-22T10:35:04.000Z,,,,,,\n"), std::string::npos)
        << "the failed read";
    EXPECT_NE(text.find("\n2026-12-22T10:35:05.000Z,3.920,,3.720,25.70,21.35,30.20\n"),
              std::string::npos);

    const std::string nowhere = dir.file("no/such/folder/history.csv");
    viewLog.answers = {QString::fromStdString(nowhere)};
    QTest::mouseClick(view->SaveButton, Qt::LeftButton);
    ASSERT_EQ(viewLog.messages.size(), 1);
    EXPECT_TRUE(viewLog.messages[0].startsWith(QString::fromStdString(
        "Error: The sensor history could not be saved to " + nowhere + ": ")))
        << viewLog.messages[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));

    // Cancelled: nothing written, nothing said.
    viewLog.answers = {QString()};
    QTest::mouseClick(view->SaveButton, Qt::LeftButton);
    EXPECT_EQ(viewLog.messages.size(), 1);
    EXPECT_EQ(readWhole(path), text);
}

// The texts the charts draw: titles, legend entries, axis labels.
QStringList chartTexts(QChartView *view) {
    QStringList texts;
    for (QGraphicsItem *item : view->scene()->items())
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            text != nullptr && text->isVisible())
            texts << text->toPlainText();
    return texts;
}

QChartView *viewOf(const SensorHistoryWindow &view, bool volts) {
    return volts ? view.VoltageView : view.TemperatureView;
}

// The axes carry the ticks chosen for them: time ticks on whole multiples of
// their step inside the span, value ticks on round numbers; and they stay put
// as ticks come.
TEST_F(HistoryWindow, TheAxesCarryTheirTicksAndTheyStayPut) {
    feedSession();
    settle();
    for (const bool volts : {true, false}) {
        SCOPED_TRACE(volts ? "voltages" : "temperatures");
        const AxisTicks &time = view->timeTicksOf(volts);
        ASSERT_GT(time.step, 0);
        ASSERT_FALSE(time.ticks.empty());
        QCategoryAxis *axis = view->timeAxis(volts);
        QStringList labels;
        for (const AxisTick &tick : time.ticks) {
            labels << QString::fromStdString(tick.label);
            EXPECT_EQ(std::fmod(tick.at + QDateTime::currentDateTime().offsetFromUtc() * 1000.0,
                                time.step),
                      0.0)
                << tick.label;
            EXPECT_GE(tick.at, axis->min());
            EXPECT_LE(tick.at, axis->max());
            EXPECT_EQ(axis->endValue(QString::fromStdString(tick.label)), tick.at);
        }
        EXPECT_EQ(axis->categoriesLabels(), labels);
        EXPECT_EQ(axis->labelsPosition(), QCategoryAxis::AxisLabelsPositionOnValue);

        const AxisTicks &values = view->valueTicksOf(volts);
        ASSERT_FALSE(values.ticks.empty());
        QValueAxis *valueAxis = view->valueAxis(volts);
        EXPECT_EQ(valueAxis->tickType(), QValueAxis::TicksDynamic);
        EXPECT_DOUBLE_EQ(valueAxis->tickInterval(), values.step);
        EXPECT_DOUBLE_EQ(valueAxis->tickAnchor(), values.ticks.front().at);
        EXPECT_EQ(valueAxis->labelFormat(), QStringLiteral("%.%1f").arg(values.decimals));
        const double mantissa = values.step / std::pow(10.0, std::floor(std::log10(values.step)));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                    std::fabs(mantissa - 5) < 1e-9)
            << values.step;
    }
    const AxisTicks before = view->timeTicksOf(true);
    tick(10, A);
    tick(11, B);
    settle();
    const AxisTicks &after = view->timeTicksOf(true);
    EXPECT_EQ(after.step, before.step);
    for (const AxisTick &tick : before.ticks)
        if (tick.at >= view->timeAxis(true)->min()) {
            EXPECT_NE(std::find(after.ticks.begin(), after.ticks.end(), tick), after.ticks.end())
                << tick.label;
        }
}

// At any size down to the least the window takes, every label is whole:
// fewer ticks instead of "21:3..." or "...".
TEST_F(HistoryWindow, LabelsAreNeverCutAtSmallSizes) {
    feedSession();
    for (const QSize size : {SensorHistoryWindow::WantedSize, QSize(640, 480),
                             SensorHistoryWindow::LeastSize, QSize(300, 200)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        view->resize(size);
        for (int i = 0; i < 5; ++i)
            settle();
        EXPECT_GE(view->width(), SensorHistoryWindow::LeastSize.width());
        for (const bool volts : {true, false}) {
            const QStringList texts = chartTexts(viewOf(*view, volts));
            EXPECT_FALSE(texts.isEmpty());
            for (const QString &text : texts)
                EXPECT_FALSE(text.endsWith(QStringLiteral("...")) || text.endsWith(QChar(0x2026)))
                    << text.toStdString();
            // The legend beside the plot, inside the view.
            QChart *chart = viewOf(*view, volts)->chart();
            const QRectF legend = chart->legend()->mapRectToScene(chart->legend()->boundingRect());
            const QRectF shown = viewOf(*view, volts)
                                     ->mapToScene(viewOf(*view, volts)->viewport()->rect())
                                     .boundingRect();
            EXPECT_TRUE(chart->legend()->isVisible());
            EXPECT_TRUE(shown.contains(legend)) << legend.x() << "," << legend.y() << " "
                                                << legend.width() << "x" << legend.height();
            EXPECT_GE(legend.left(), chart->mapRectToScene(chart->plotArea()).right());
            EXPECT_FALSE(view->timeTicksOf(volts).ticks.empty()) << "some time ticks";
            EXPECT_FALSE(view->valueTicksOf(volts).ticks.empty()) << "some value ticks";
        }
    }
}

// The pointer over a plot reads the time and the values of that plot's
// readings there; off the plot the hint comes back.
TEST_F(HistoryWindow, ThePointerReadsTheTimeAndValuesUnderIt) {
    feedSession();
    settle();
    EXPECT_EQ(view->ReadoutLabel->text(), SensorHistoryWindow::ReadoutHint);
    const int offset = QDateTime::currentDateTime().offsetFromUtc();
    for (const bool volts : {true, false}) {
        SCOPED_TRACE(volts ? "voltages" : "temperatures");
        QChartView *plotView = viewOf(*view, volts);
        QLineSeries *series = view->runsOf(volts ? 0 : 3).back();
        const QPointF inChart = plotView->chart()->mapToPosition(
            QPointF(ms(8), volts ? D.VBattMiddle : D.BattTemp), series);
        const QPoint where = plotView->mapFromScene(plotView->chart()->mapToScene(inChart));
        QMouseEvent move(QEvent::MouseMove, QPointF(where),
                         plotView->viewport()->mapToGlobal(where), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(plotView->viewport(), &move);
        PlotReadout expected;
        expected.time = ms(8);
        for (int r = 0; r < ReadingCount; ++r)
            expected.values[r] = D.*Readings[r].member;
        EXPECT_EQ(view->ReadoutLabel->text().toStdString(),
                  readoutText(expected, volts ? ReadingUnit::Volt : ReadingUnit::Celsius, offset));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(plotView->viewport(), &leave);
        EXPECT_EQ(view->ReadoutLabel->text(), SensorHistoryWindow::ReadoutHint);
    }
    // Off the plot area, on the legend: nothing to read.
    view->readOutAt(view->VoltageView, QPoint(view->VoltageView->width() - 5, 5));
    EXPECT_EQ(view->ReadoutLabel->text(), SensorHistoryWindow::ReadoutHint);
}

// A click on a legend entry hides the reading's line, every run of it, and
// keeps the entry, dimmed; the next click shows it. Runs that come while it
// is hidden stay hidden. The marks' entries do the same for the marks.
TEST_F(HistoryWindow, ALegendEntryHidesAndShowsItsLine) {
    feedSession();
    settle();
    QChart *chart = view->VoltageView->chart();
    QLegendMarker *entry = chart->legend()->markers(view->runsOf(0).front()).front();
    emit entry->clicked();
    EXPECT_FALSE(view->readingShown(0));
    for (QLineSeries *series : view->runsOf(0))
        EXPECT_FALSE(series->isVisible());
    EXPECT_TRUE(view->runsOf(1).front()->isVisible()) << "the other readings stay";
    EXPECT_TRUE(entry->isVisible());
    EXPECT_LT(entry->labelBrush().color().alphaF(), 0.5);

    // A gap, then a new run while hidden.
    tick(20, A, false);
    tick(21, A);
    tick(22, B);
    settle();
    ASSERT_GE(view->runsOf(0).size(), 4u);
    for (QLineSeries *series : view->runsOf(0))
        EXPECT_FALSE(series->isVisible());

    emit entry->clicked();
    EXPECT_TRUE(view->readingShown(0));
    for (QLineSeries *series : view->runsOf(0))
        EXPECT_TRUE(series->isVisible());
    EXPECT_DOUBLE_EQ(entry->labelBrush().color().alphaF(), 1.0);
    for (std::size_t i = 1; i < view->runsOf(0).size(); ++i)
        for (QLegendMarker *further : chart->legend()->markers(view->runsOf(0)[i]))
            EXPECT_FALSE(further->isVisible()) << "run " << i << " has no entry";

    QLegendMarker *lost = chart->legend()->markers(view->lostMarks(true)).front();
    emit lost->clicked();
    EXPECT_FALSE(view->lostMarks(true)->isVisible());
    EXPECT_TRUE(lost->isVisible());
    EXPECT_TRUE(view->lostMarks(false)->isVisible()) << "the other plot's marks stay";
    emit lost->clicked();
    EXPECT_TRUE(view->lostMarks(true)->isVisible());
}

// The plots follow the application's palette, and its changes: a dark one
// gives dark charts with light texts and lighter lines.
TEST_F(HistoryWindow, ThePlotsFollowTheApplicationsPalette) {
    feedSession();
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    const QColor lightLine = view->runsOf(0).front()->pen().color();
    for (const QPalette &palette : {dark, light}) {
        QApplication::setPalette(palette);
        settle();
        for (const bool volts : {true, false}) {
            QChart *chart = viewOf(*view, volts)->chart();
            EXPECT_EQ(chart->backgroundBrush().color(), palette.color(QPalette::Base));
            EXPECT_EQ(chart->titleBrush().color(), palette.color(QPalette::Text));
            EXPECT_EQ(chart->legend()->labelColor(), palette.color(QPalette::Text));
            EXPECT_EQ(view->timeAxis(volts)->labelsBrush().color(), palette.color(QPalette::Text));
            EXPECT_EQ(view->valueAxis(volts)->labelsBrush().color(), palette.color(QPalette::Text));
        }
        const QColor line = view->runsOf(0).front()->pen().color();
        if (palette == dark) {
            EXPECT_GT(line.lightness(), lightLine.lightness()) << "lighter on dark";
        } else {
            EXPECT_EQ(line, lightLine);
        }
    }
}

// Screen readers meet a window, two named plots that tell their values (the
// newest, or those of the paused moment), and a plot with the focus shows it.
TEST_F(HistoryWindow, ScreenReadersMeetAWindowAndNamedPlotsWithTheirValues) {
    feedSession();
    settle();
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Sensor History");

    const QString at = QString::fromStdString(
        timeLabel(ms(9), 1000, false, QDateTime::currentDateTime().offsetFromUtc()));
    EXPECT_EQ(view->VoltageView->accessibleName(), "Voltages plot");
    EXPECT_EQ(view->TemperatureView->accessibleName(), "Temperatures plot");
    EXPECT_EQ(view->VoltageView->accessibleDescription(),
              "VBattMiddle 3.89 V, VBattMax 4.09 V, VBattMin 3.68 V, at " + at);
    EXPECT_EQ(view->TemperatureView->accessibleDescription(),
              QString::fromUtf8("BattTemp 25.30 \u00b0C, EnvTemp 21.15 \u00b0C, "
                                "VCXOTemp 29.80 \u00b0C, at ") +
                  at);
    QAccessibleInterface *plot = QAccessible::queryAccessibleInterface(view->VoltageView);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->text(QAccessible::Name), "Voltages plot");
    EXPECT_EQ(plot->text(QAccessible::Description), view->VoltageView->accessibleDescription());

    QTest::mouseClick(view->PauseButton, Qt::LeftButton);
    tick(12, A);
    settle();
    EXPECT_EQ(view->VoltageView->accessibleDescription(),
              "VBattMiddle 3.89 V, VBattMax 4.09 V, VBattMin 3.68 V, paused at " + at);

    // The focus on a plot is a frame in the highlight colour.
    view->activateWindow();
    view->VoltageView->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(view->VoltageView->hasFocus());
    EXPECT_EQ(view->VoltageView->chart()->backgroundPen().color(),
              view->palette().color(QPalette::Highlight));
    EXPECT_GE(view->VoltageView->chart()->backgroundPen().width(), 2);
    EXPECT_EQ(view->TemperatureView->chart()->backgroundPen().style(), Qt::NoPen);
    view->TemperatureView->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(view->VoltageView->chart()->backgroundPen().style(), Qt::NoPen);
    EXPECT_NE(view->TemperatureView->chart()->backgroundPen().style(), Qt::NoPen);
    EXPECT_EQ(view->TemperatureView->focusPolicy(), Qt::StrongFocus);
}

// Escape and Ctrl+W close the window, as its close box does.
TEST_F(HistoryWindow, EscapeAndCtrlWCloseIt) {
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } rows[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier},
                {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        view->show();
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->PauseButton->setFocus();
        QTest::keyClick(QApplication::focusWidget(), row.key, row.modifiers);
        EXPECT_FALSE(view->isVisible());
    }
    tick(30, A);
    EXPECT_EQ(form->history().newest().time, Start + seconds(30)) << "it still records";
}

// While paused the legend, the titles and a change of span show the history
// as it stood at the pause, not the live values.
TEST_F(HistoryWindow, WhilePausedTheLegendShowsThePausedValues) {
    feedSession(); // E at 9 s is the newest
    at(9);
    QTest::mouseClick(view->PauseButton, Qt::LeftButton);
    tick(10, A);
    tick(11, B);
    view->SpanBox->setCurrentIndex(0);
    settle();
    EXPECT_EQ(view->runsOf(0).front()->name(), "VBattMiddle 3.89 V") << "E's, not B's";
    EXPECT_EQ(view->runsOf(3).front()->name(), QString::fromUtf8("BattTemp 25.30 \u00b0C"));
    EXPECT_EQ(view->timeAxis(true)->max(), ms(9));
    EXPECT_EQ(view->timeAxis(true)->min(), ms(9) - 60'000) << "the new span ends at the pause";
    const QString at9 = QString::fromStdString(
        timeLabel(ms(9), 1000, false, QDateTime::currentDateTime().offsetFromUtc()));
    EXPECT_EQ(view->VoltageView->chart()->title(), "Voltages (V), paused at " + at9);
    EXPECT_EQ(view->TemperatureView->chart()->title(),
              QString::fromUtf8("Temperatures (\u00b0C), paused at ") + at9);

    QTest::mouseClick(view->PauseButton, Qt::LeftButton);
    settle();
    EXPECT_EQ(view->runsOf(0).front()->name(), "VBattMiddle 3.91 V") << "B's, the newest";
    EXPECT_EQ(view->VoltageView->chart()->title(), "Voltages (V)");
    EXPECT_EQ(view->timeAxis(true)->max(), ms(11));
}

// Clear asks first, No the default: No keeps the history, Yes clears it.
// With nothing recorded there is nothing to ask.
TEST_F(HistoryWindow, ClearAsksFirst) {
    feedSession(); // the first sample, without readings, at 0 s
    const std::size_t recorded = form->history().size();
    ASSERT_GT(recorded, 0u);
    const QString since = QString::fromStdString(
        timeLabel(ms(0), 1000, false, QDateTime::currentDateTime().offsetFromUtc()));
    const QString question =
        QStringLiteral("Clear the sensor history? Its %1 samples since %2 are thrown away.")
            .arg(recorded)
            .arg(since);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        viewLog.questions.clear();
        viewLog.confirmAnswer = yes;
        QTest::mouseClick(view->ClearButton, Qt::LeftButton);
        EXPECT_EQ(viewLog.questions, QStringList{question});
        EXPECT_EQ(form->history().size(), yes ? 0u : recorded);
        EXPECT_EQ(drawn(*view, 0).empty(), yes);
    }
    viewLog.questions.clear();
    QTest::mouseClick(view->ClearButton, Qt::LeftButton);
    EXPECT_TRUE(viewLog.questions.isEmpty()) << "an empty history is cleared without a question";
}

} // namespace
} // namespace vostrel
