// A phone that answers at once: one tick starts the worker, which identifies
// the phone and reads its block into the fields.
#include "phone/phone_session.h"
#include "tests/support/fake_zdk.h"
#include "tests/support/process_events.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <gtest/gtest.h>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

// The whole path from tick to window runs here without the shared fixture: the fakes answer from
// the worker's first attempt on, one direct call of PollTimerTick replaces the timer, and the
// texts are read only after the worker has ended.
TEST(ConnectSmoke, TickConnectsAndShowsIdentityAndBlock) {
    Station station;
    PhoneSession &session = station.session();
    testing::FakeZdk fake(session.Zdk);
    // The id 0x101 must match what WGetHardwareIdentification returns below, otherwise the
    // description would not carry this name.
    static const SupportedMobile models[] = {{0x101, "Kestrel K1"}, {0, nullptr}};
    session.SupportedMobiles = models;
    // With no delay there are no real timer ticks, so the call below is the only one that can
    // start a worker.
    session.SensorsUpdateDelay = 0;
    fake.WInitServiceMode = [](int32_t, int32_t, int32_t) { return 1; };
    fake.WPingMobile = [](int32_t) { return 1; };
    fake.WGetHardwareIdentification = [](int32_t, int32_t *id) {
        *id = 0x101;
        return 1;
    };
    fake.WGetMobileInformation = [](int32_t, MobileInformation *info) {
        info->MobileSWVersion = 42;
        std::strcpy(info->LanguageGroup, "EU-West");
        std::strcpy(info->ProductName, "Kestrel");
        return 1;
    };
    fake.WGetFlashSerialNumber = [](int32_t, uint32_t *serial, uint32_t *) {
        *serial = 0x12AB;
        return 1;
    };
    fake.WGiveEeliteBlockVersionAndSize = [](int32_t, int32_t, int32_t *size, int32_t *version) {
        *size = 20;
        *version = 3;
        return 1;
    };
    // Two neighbouring bytes make one field, low byte first: 1 and 2 give 1 + 2 * 256 = 513, the
    // text expected in Edit1.
    fake.WReadEeliteBlock = [](int32_t, int32_t, int32_t *, int32_t *, uint8_t *data) {
        for (int i = 0; i < 20; ++i)
            data[i] = static_cast<uint8_t>(i + 1);
        return 1;
    };
    TFormMain form(station);
    form.PollTimerTick();
    // The worker needs this thread to run its hand-overs, so the wait processes events instead of
    // blocking.
    ASSERT_TRUE(vsttest::processEventsUntil([&] { return session.MobileConnected.load() == 1; }));
    // MobileConnected can turn 1 shortly before the worker ends; waiting for its end makes the
    // check of InitThreadActive reliable.
    form.StopInitThread(true);
    EXPECT_EQ(controlsOf(form).DescriptionStText->text(), "257, Kestrel K1");
    EXPECT_EQ(controlsOf(form).MobileSWVerStText->text(), "2a");
    EXPECT_EQ(controlsOf(form).MobileHWIdStText->text(), "0x12ab");
    EXPECT_EQ(controlsOf(form).Edit1->text(), "513");
    EXPECT_TRUE(controlsOf(form).ReadButton->isEnabled());
    EXPECT_EQ(session.InitThreadActive.load(), 0);
}

} // namespace
} // namespace vostrel
