// What a window test's fake library answers for a phone whose block 67 can
// be queried and read (20 bytes of 0, as the fields start), and a journal in the test's scratch
// folder for the station, so that Write Phone gets as far as the erase.
#pragma once

#include "phone/station.h"
#include "tests/support/fake_zdk.h"
#include "tests/support/scratch_journal.h"

#include <cstring>

namespace vsttest {

inline void readableBlock(vostrel::testing::FakeZdk &fake) {
    fake.WGiveEeliteBlockVersionAndSize = [](int32_t, int32_t, int32_t *size, int32_t *) {
        *size = 20;
        return 1;
    };
    fake.WReadEeliteBlock = [](int32_t, int32_t, int32_t *size, int32_t *, uint8_t *data) {
        std::memset(data, 0, 20);
        *size = 20;
        return 1;
    };
}

inline void writablePhone(vostrel::Station &station, vostrel::testing::FakeZdk &fake,
                          const ScratchDir &folder) {
    readableBlock(fake);
    station.useJournal(scratchJournal(folder));
}

} // namespace vsttest
