// The timer tick: starting workers, polling a connected phone and the
// link-loss step, driven by calling the handler directly.
#include "block/pucwas.h"
#include "link/zdk_link.h"
#include "phone/init_thread.h"
#include "tests/phone/phone_fixture.h"
#include "tests/support/process_events.h"
#include "tests/ui/form_controls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <limits>
#include <ostream>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

using testing::PhoneTest;
using testing::WorkerGate;
using Calls = std::vector<std::string>;

class SensorPolling : public PhoneTest {
  protected:
    std::vector<QString> readingTexts() const {
        return {ui().VBattMiddleStText->text(), ui().VBattMaxStText->text(),
                ui().VBattMinStText->text(),    ui().BattTempStText->text(),
                ui().EnvTempStText->text(),     ui().VCXOTempStText->text()};
    }
    std::vector<QString> identityTexts() const {
        return {ui().MobileSWVerStText->text(), ui().ProductNameStText->text(),
                ui().LanguageGroupStText->text(), ui().MobileHWIdStText->text(),
                ui().DescriptionStText->text()};
    }
};

TEST_F(SensorPolling, IdleTickStartsAWorkerAndConnectingTicksDoNothing) {
    playConnectingPhone();
    WorkerGate gate;
    fake.WInitServiceMode = [&](int32_t, int32_t, int32_t) {
        gate.pass();
        return 1;
    };
    form->PollTimerTick();
    ASSERT_NE(form->InitThread, nullptr);
    EXPECT_EQ(InitThreadActive.load(), 1);
    WorkerThread *worker = form->InitThread.get();

    gate.awaitArrival();
    fake.clearCalls();
    for (int tick = 0; tick < 3; ++tick)
        form->PollTimerTick();
    EXPECT_EQ(form->InitThread.get(), worker);
    EXPECT_EQ(InitThreadActive.load(), 1);
    EXPECT_EQ(calls(), Calls{});

    gate.release();
    runWorkerToEnd();
    EXPECT_EQ(MobileConnected.load(), 1);
}

// A worker that gave up leaves both flags clear: the next tick replaces it with
// a new one, which starts over with the connect text and an empty bar.
TEST_F(SensorPolling, TickAfterAFailedWorkerStartsANewOne) {
    playConnectingPhone();
    WorkMode = 2;
    InitServiceModeDelay = 1;
    std::atomic<int> attempts{0};
    fake.WInitBurnInMode = [&](int32_t) { return ++attempts >= 3 ? 1 : 0; };
    fake.WPingMobile = [](int32_t) { return 0; };
    connectThroughTick();
    ASSERT_EQ(MobileConnected.load(), 0);
    ASSERT_EQ(InitThreadActive.load(), 0);
    ASSERT_EQ(ui().ConnectProgressBar->value(), 2);
    ASSERT_TRUE(form->InitThread->Finished());

    WorkerGate gate;
    fake.WInitBurnInMode = [&](int32_t) {
        gate.pass();
        return 0;
    };
    fake.clearCalls();
    form->PollTimerTick();
    ASSERT_NE(form->InitThread, nullptr);
    EXPECT_FALSE(form->InitThread->Finished());
    EXPECT_EQ(InitThreadActive.load(), 1);
    gate.awaitArrival();
    EXPECT_EQ(ui().ConnectProgressBar->value(), 0);
    EXPECT_EQ(calls(), Calls{"WInitBurnInMode"});
    gate.releaseOnStopWait();
    form->StopInitThread(true);
}

struct ReadingRow {
    const char *name;
    SensorData data;
    int32_t result;
    std::vector<QString> texts;
};

void PrintTo(const ReadingRow &row, std::ostream *out) {
    *out << row.name;
}

class ReadingsTable : public SensorPolling, public ::testing::WithParamInterface<ReadingRow> {};

TEST_P(ReadingsTable, SixTextsFromOneTick) {
    const ReadingRow &row = GetParam();
    playConnectingPhone();
    MobileConnected.store(1);
    fake.WGetSensorData = [&](int32_t handle, SensorData *data) {
        EXPECT_EQ(handle, 7);
        *data = row.data;
        return row.result;
    };
    form->PollTimerTick();
    EXPECT_EQ(calls(), (Calls{"WPingMobile", "WGetSensorData"}));
    EXPECT_EQ(readingTexts(), row.texts);
    EXPECT_EQ(MobileConnected.load(), 1);
}

const QString Deg = QString::fromUtf8("\u00b0C");

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadingsTable,
    ::testing::Values(
        ReadingRow{"Zeros",
                   {0, 0, 0, 0, 0, 0},
                   1,
                   {"0.00 V", "0.00 V", "0.00 V", "0.00 " + Deg, "0.00 " + Deg, "0.00 " + Deg}},
        ReadingRow{
            "EachFieldInItsControl",
            {3.61, 4.2, 3.3, 25.8, -273, 41.255},
            1,
            {"3.61 V", "4.20 V", "3.30 V", "25.80 " + Deg, "-273.00 " + Deg, "41.26 " + Deg}},
        // A failed read shows no readings, though
        // the record holds numbers.
        ReadingRow{
            "FailedReadShowsNone", {1, 2, 3, 4, 5, 6}, 0, {"--", "--", "--", "--", "--", "--"}},
        ReadingRow{"NoNumberOrTooLargeShowsNone",
                   {std::numeric_limits<double>::quiet_NaN(),
                    std::numeric_limits<double>::infinity(), 1e300, -100000, 99999.99, 3.5},
                   1,
                   {"--", "--", "--", "--", "99999.99 " + Deg, "3.50 " + Deg}}),
    [](const auto &info) { return std::string(info.param.name); });

// Records, in order, the first hide, enable change and resize of the watched
// controls, and whether the phone still counted as connected at that moment.
class StepRecorder : public QObject {
  public:
    explicit StepRecorder(const std::atomic<int32_t> &connected) : connected_(connected) {}
    struct Step {
        QString control;
        QEvent::Type type;
        int32_t connected;
        bool operator==(const Step &other) const {
            return control == other.control && type == other.type && connected == other.connected;
        }
    };
    std::vector<Step> steps;

    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Hide || type == QEvent::EnabledChange || type == QEvent::Resize) {
            const QString name = watched->objectName();
            bool seen = false;
            for (const Step &step : steps)
                seen = seen || (step.control == name && step.type == type);
            if (!seen)
                steps.push_back({name, type, connected_.load()});
        }
        return false;
    }

  private:
    const std::atomic<int32_t> &connected_;
};

TEST_F(SensorPolling, LinkLossStepInItsOrder) {
    playConnectingPhone();
    form->show();
    connectThroughTick();
    fake.WGetSensorData = [](int32_t, SensorData *data) {
        *data = SensorData{3.61, 4.2, 3.3, 25.8, 31.5, 40.25};
        return 1;
    };
    form->PollTimerTick();
    ASSERT_EQ(readingTexts()[0], "3.61 V");
    ASSERT_TRUE(ui().ActiveLabel->isVisible());
    ASSERT_TRUE(ui().ReadButton->isEnabled());
    ui().field(5)->setText("70000"); // an edit the user has not written yet
    const PucWasRecord record = PucWas;
    const std::vector<QString> fields = fieldTexts();
    const QString connectText = ui().ConnectLabel->text();
    const int bar = ui().ConnectProgressBar->value();

    StepRecorder recorder(MobileConnected);
    QWidget *const watched[] = {
        ui().ActiveLabel,       ui().ReadButton,        ui().WriteButton,
        ui().MobileSWVerStText, ui().ProductNameStText, ui().LanguageGroupStText,
        ui().MobileHWIdStText,  ui().DescriptionStText, ui().VBattMiddleStText,
        ui().VBattMaxStText,    ui().VBattMinStText,    ui().BattTempStText,
        ui().EnvTempStText,     ui().VCXOTempStText,    ui().ConnectLabel,
        ui().ConnectProgressBar};
    for (QWidget *widget : watched)
        widget->installEventFilter(&recorder);
    // The worker that the same tick starts is held at its first attempt.
    WorkerGate gate;
    fake.WInitServiceMode = [&](int32_t, int32_t, int32_t) {
        gate.pass();
        return 1;
    };
    fake.clearCalls();
    fake.WPingMobile = [](int32_t) { return 0; };
    form->PollTimerTick();
    for (QWidget *widget : watched)
        widget->removeEventFilter(&recorder);

    // Every text here is wider than "--", so each change shows as a resize.
    using S = StepRecorder::Step;
    const std::vector<S> expected = {
        {"ActiveLabel", QEvent::Hide, 1},          {"ReadButton", QEvent::EnabledChange, 1},
        {"WriteButton", QEvent::EnabledChange, 1}, {"MobileSWVerStText", QEvent::Resize, 1},
        {"ProductNameStText", QEvent::Resize, 1},  {"LanguageGroupStText", QEvent::Resize, 1},
        {"MobileHWIdStText", QEvent::Resize, 1},   {"DescriptionStText", QEvent::Resize, 1},
        {"VBattMiddleStText", QEvent::Resize, 1},  {"VBattMaxStText", QEvent::Resize, 1},
        {"VBattMinStText", QEvent::Resize, 1},     {"BattTempStText", QEvent::Resize, 1},
        {"EnvTempStText", QEvent::Resize, 1},      {"VCXOTempStText", QEvent::Resize, 1},
    };
    ASSERT_EQ(recorder.steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorder.steps[i].control, expected[i].control);
        EXPECT_EQ(recorder.steps[i].type, expected[i].type);
        EXPECT_EQ(recorder.steps[i].connected, expected[i].connected);
    }
    EXPECT_EQ(MobileConnected.load(), 0);
    EXPECT_EQ(fake.count("WPingMobile"), 1); // one unanswered ping is enough
    EXPECT_EQ(fake.count("WGetSensorData"), 0);
    EXPECT_FALSE(ui().ActiveLabel->isVisible());
    EXPECT_FALSE(ui().ReadButton->isEnabled());
    EXPECT_FALSE(ui().WriteButton->isEnabled());
    EXPECT_EQ(identityTexts(), std::vector<QString>(5, "--"));
    EXPECT_EQ(readingTexts(), std::vector<QString>(6, "--"));
    // The block, the status line and the bar stay as they were.
    EXPECT_EQ(fieldTexts(), fields);
    EXPECT_EQ(PucWas, record);
    EXPECT_EQ(ui().ConnectLabel->text(), connectText);
    EXPECT_EQ(ui().ConnectProgressBar->value(), bar);

    // The same tick has started a new worker: the phone is looked for at
    // once, not one interval later.
    EXPECT_EQ(InitThreadActive.load(), 1);
    gate.awaitArrival();
    EXPECT_EQ(ui().ConnectLabel->text(), "Trying to connect to mobile with Boot-Strap-Loader");
    fake.WPingMobile = [](int32_t) { return 1; };
    gate.release();
    runWorkerToEnd();
    EXPECT_EQ(MobileConnected.load(), 1);
    EXPECT_EQ(fake.count("WInitServiceMode"), 1);
}

// A tick that comes while the worker stands at each point of its sequence:
// at a hand-over it finds a connection under way and does nothing; between the
// worker's two flag writes it finds the phone connected and polls it. Never
// does it start a second worker.
TEST_F(SensorPolling, ATickAtEachPointOfTheWorkerNeverStartsASecondOne) {
    struct Row {
        ConnectPoint point;
        bool polls; // the tick finds the phone connected
    };
    const Row rows[] = {{ConnectPoint::BeforeConnecting, false},
                        {ConnectPoint::BeforeProgressStep, false},
                        {ConnectPoint::BeforeReadingInfo, false},
                        {ConnectPoint::BeforeIdentified, false},
                        {ConnectPoint::BetweenFlagWrites, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.point));
        playConnectingPhone();
        // The first attempt fails, so that the progress step comes too.
        std::atomic<int> attempts{0};
        fake.WInitServiceMode = [&](int32_t, int32_t, int32_t) { return ++attempts > 1 ? 1 : 0; };
        WorkerGate gate;
        WorkerCheckpoint = [&](ConnectPoint point) {
            if (point == row.point)
                gate.pass();
        };
        form->PollTimerTick();
        WorkerThread *const worker = form->InitThread.get();
        gate.awaitArrival();
        fake.clearCalls();
        form->PollTimerTick(); // the tick that comes now
        EXPECT_EQ(form->InitThread.get(), worker) << "a second worker was started";
        EXPECT_EQ(fake.count("WPingMobile"), row.polls ? 1 : 0);
        EXPECT_EQ(MobileConnected.load(), row.polls ? 1 : 0);
        EXPECT_EQ(InitThreadActive.load(), 1);
        gate.release();
        runWorkerToEnd();
        EXPECT_EQ(MobileConnected.load(), 1);
        EXPECT_EQ(InitThreadActive.load(), 0);
        WorkerCheckpoint = nullptr;
        // Idle again for the next row.
        fake.WPingMobile = [](int32_t) { return 0; };
        form->PollTimerTick();
        form->StopInitThread(true);
        MobileConnected.store(0);
        InitThreadActive.store(0);
    }
}

// The first attempt starts as the window is shown, before the timer's first
// tick is due; without ticks there is none.
TEST(FirstAttempt, StartsWhenTheWindowIsShownAndOnlyWithTicks) {
    for (const int32_t delay : {5, 0}) {
        SCOPED_TRACE(delay);
        Station station;
        PhoneSession &session = station.session();
        session.SensorsUpdateDelay = delay;
        testing::FakeZdk fake(session.Zdk);
        std::atomic<int> attempts{0};
        fake.WInitServiceMode = [&](int32_t, int32_t, int32_t) {
            ++attempts;
            return 0;
        };
        TFormMain form(station);
        QSignalSpy ticks(controlsOf(form).AllTimer, &QTimer::timeout);
        form.show();
        if (delay > 0) {
            ASSERT_TRUE(vsttest::processEventsUntil([&] { return attempts.load() > 0; }));
            EXPECT_EQ(ticks.count(), 0) << "the attempt came from a tick";
            EXPECT_EQ(session.InitThreadActive.load(), 1);
        } else {
            for (int pass = 0; pass < 20; ++pass)
                QCoreApplication::processEvents();
            EXPECT_EQ(fake.calls(), std::vector<std::string>{});
            EXPECT_EQ(form.InitThread, nullptr);
        }
    }
}

} // namespace
} // namespace vostrel
