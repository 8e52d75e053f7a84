// What the emulated phone does with each request, apart from how requests and
// replies look on the wire: service-mode state, identity, sensors, Eelite
// blocks, and the injected faults that change the answers.
#pragma once

#include <cstdint>

#include "emulator/eelite_store.h"
#include "emulator/faults.h"
#include "emulator/phone_profile.h"
#include "emulator/sensor_model.h"

namespace emu {

enum class EntryKind { ServiceMode, BurnInMode, ZdkMode };

enum class Refusal { BadRequest, NoSuchBlock, StorageFailure, BlockTooLarge, StorageFull };

// A phone either stays silent, answers, or answers with a refusal.
struct Outcome {
    enum class Kind { Silent, Answered, Refused };
    Kind kind = Kind::Silent;
    Refusal refusal = Refusal::BadRequest;

    static Outcome silent() { return {Kind::Silent, Refusal::BadRequest}; }
    static Outcome answered() { return {Kind::Answered, Refusal::BadRequest}; }
    static Outcome refused(Refusal why) { return {Kind::Refused, why}; }
    bool operator==(const Outcome &o) const {
        return kind == o.kind && (kind != Kind::Refused || refusal == o.refusal);
    }
};

const char *refusalText(Refusal refusal);

class PhoneCore {
  public:
    PhoneCore(const PhoneProfile &profile, const FaultOptions &faults, EeliteStore &store,
              SensorModel &sensors);

    // As after plugging the phone in: out of service mode, fault counters anew.
    void powerUp();
    bool inServiceMode() const { return inServiceMode_; }

    // Every call below but enter() is silent while out of service mode.
    Outcome enter(EntryKind kind);
    Outcome ping();
    // Answers, then the phone is out of service mode as after power-up.
    Outcome mobileOff();

    Outcome hardwareId(int32_t &id) const;
    Outcome mobileInfo(MobileInformation &info) const;
    Outcome flashSerial(uint32_t &serial, uint32_t &second) const;
    // secondsSinceLastRead lets the readings drift for that long first.
    Outcome sensors(SensorData &data, double secondsSinceLastRead);

    Outcome blockInfo(int32_t id, int32_t &size, int32_t &version) const;
    Outcome readBlock(int32_t id, EeliteBlock &block) const;
    Outcome eraseBlock(int32_t id);
    Outcome writeBlock(int32_t id, EeliteBlock block);

    // Whether the last refusal came from the store failing (for the log).
    const std::string &storeError() const { return store_.error(); }

  private:
    bool answering() const { return inServiceMode_ && !faults_.silent; }

    PhoneProfile profile_;
    FaultOptions faults_;
    EeliteStore &store_;
    SensorModel &sensors_;
    bool inServiceMode_ = false;
    int entryAttempts_ = 0;
    int answeredPings_ = 0;
};

} // namespace emu
