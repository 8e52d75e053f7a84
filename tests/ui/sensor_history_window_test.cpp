// The Sensor History window over a session of ticks through the real timer
// handler and connection worker (the fake library plays the phone): the
// points of each series, the gaps of a failed read, of a reading that is no
// number and of a lost link, the marks of the loss and of each connection,
// the legend; Pause, the span, Clear, Save CSV... and closing the window.
// What the charts hold is checked, not their pixels.
#include "tests/phone/phone_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/ui/fake_user_dialogs.h"
#include "ui/sensor_history_window.h"
#include "ui/sensor_plot.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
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

// Points in failure messages as (time, value).
void PrintTo(const QPointF &point, std::ostream *out) {
    *out << "(" << std::fixed << point.x() << ", " << point.y() << ")";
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
        EXPECT_EQ(view->timeAxis(volts)->max().toMSecsSinceEpoch(), ms(9));
        EXPECT_EQ(view->timeAxis(volts)->min().toMSecsSinceEpoch(), ms(9) - 600'000);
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
    EXPECT_EQ(view->timeAxis(true)->min().toMSecsSinceEpoch(), ms(41) - 60'000);
    tick(3700, A);
    EXPECT_EQ(drawn(*view, 0), (std::vector<std::vector<QPointF>>{{{ms(3700), 3.90}}}));
    view->SpanBox->setCurrentIndex(3); // all
    EXPECT_EQ(drawn(*view, 0).size(), 5u);
    EXPECT_EQ(view->timeAxis(true)->min().toMSecsSinceEpoch(), ms(0));

    // Closed, it only hides: the ticks are recorded and shown on opening.
    view->close();
    EXPECT_FALSE(view->isVisible());
    tick(3701, B);
    EXPECT_EQ(form->history().newest().time, Start + seconds(3701));
    view->show();
    EXPECT_EQ(drawn(*view, 0).back().back(), QPointF(ms(3701), 3.91));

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

} // namespace
} // namespace vostrel
