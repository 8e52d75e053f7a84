// The phone's behaviour, request by request.
#include "emulator/phone_core.h"

#include "emulator/log.h"

namespace emu {

// Gives the log or caller a fixed string for each refusal. The switch has no default, so a
// compiler that checks enum switches can point here when a Refusal is added; "?" is reached only
// by a value outside the enum.
const char *refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::BadRequest:
        return "bad request";
    case Refusal::NoSuchBlock:
        return "no such block";
    case Refusal::StorageFailure:
        return "storage failure";
    case Refusal::BlockTooLarge:
        return "block too large";
    case Refusal::StorageFull:
        return "storage full";
    }
    return "?";
}

PhoneCore::PhoneCore(const PhoneProfile &profile, const FaultOptions &faults, EeliteStore &store,
                     SensorModel &sensors)
    : profile_(profile), faults_(faults), store_(store), sensors_(sensors) {}

// Also runs from mobileOff(), so both counters restart with each service session. With
// faults_.refuseServiceEntries at 2, entries 1 and 2 are ignored and 3 succeeds; after a
// mobileOff() the next two are ignored again.
void PhoneCore::powerUp() {
    inServiceMode_ = false;
    entryAttempts_ = 0;
    answeredPings_ = 0;
}

// The kind of entry makes no difference to the state. This checks faults_.silent itself, because
// answering() also demands service mode and would block the very call that turns it on.
Outcome PhoneCore::enter(EntryKind) {
    if (faults_.silent)
        return Outcome::silent();
    ++entryAttempts_;
    if (entryAttempts_ <= faults_.refuseServiceEntries) {
        logInfo("service-mode entry %d of %d ignored (--refuse-service)", entryAttempts_,
                faults_.refuseServiceEntries);
        return Outcome::silent();
    }
    inServiceMode_ = true;
    return Outcome::answered();
}

Outcome PhoneCore::ping() {
    if (!answering())
        return Outcome::silent();
    // The limit is optional: unset means no limit, while 0 silences the first ping. With 3, pings
    // one to three are answered and the fourth is not. Only answered pings are counted, and other
    // requests go on being answered past the limit.
    if (faults_.pingLimit && answeredPings_ >= *faults_.pingLimit) {
        logInfo("ping ignored (--ping-limit %d reached)", *faults_.pingLimit);
        return Outcome::silent();
    }
    ++answeredPings_;
    return Outcome::answered();
}

Outcome PhoneCore::mobileOff() {
    if (!answering())
        return Outcome::silent();
    // Clears inServiceMode_, so the answer below is the last one until enter() succeeds again.
    powerUp();
    return Outcome::answered();
}

Outcome PhoneCore::hardwareId(int32_t &id) const {
    if (!answering())
        return Outcome::silent();
    id = profile_.hardwareId;
    return Outcome::answered();
}

Outcome PhoneCore::mobileInfo(MobileInformation &info) const {
    if (!answering())
        return Outcome::silent();
    info = mobileInformation(profile_);
    return Outcome::answered();
}

Outcome PhoneCore::flashSerial(uint32_t &serial, uint32_t &second) const {
    if (!answering())
        return Outcome::silent();
    serial = profile_.flashSerial;
    // The second value carries the serial's complement: a cheap check a reader
    // could make, and never zero by accident.
    second = ~profile_.flashSerial;
    return Outcome::answered();
}

Outcome PhoneCore::sensors(SensorData &data, double secondsSinceLastRead) {
    if (!answering())
        return Outcome::silent();
    // The drift comes before the read, so the data returned already includes the time that has
    // passed.
    sensors_.advance(secondsSinceLastRead);
    data = sensors_.read();
    return Outcome::answered();
}

Outcome PhoneCore::blockInfo(int32_t id, int32_t &size, int32_t &version) const {
    if (!answering())
        return Outcome::silent();
    if (faults_.failQuery)
        return Outcome::refused(Refusal::StorageFailure);
    const EeliteBlock *block = store_.find(id);
    if (block == nullptr)
        return Outcome::refused(Refusal::NoSuchBlock);
    // Only the size can be overridden by the fault; the version is the stored one. readBlock()
    // applies the same override, which keeps the two answers consistent.
    size = faults_.reportedBlockSize.value_or(int32_t(block->data.size()));
    version = block->version;
    return Outcome::answered();
}

Outcome PhoneCore::readBlock(int32_t id, EeliteBlock &out) const {
    if (!answering())
        return Outcome::silent();
    if (faults_.failRead)
        return Outcome::refused(Refusal::StorageFailure);
    const EeliteBlock *block = store_.find(id);
    if (block == nullptr)
        return Outcome::refused(Refusal::NoSuchBlock);
    // Works on a copy, so the resizing below changes what is delivered and leaves the stored block
    // as it was.
    out = *block;
    // A phone that misreports its block size delivers that many bytes, too.
    if (faults_.reportedBlockSize)
        out.data.resize(std::size_t(*faults_.reportedBlockSize), 0);
    // Must follow the size override, since it cuts whatever length that left. A block of 100 bytes
    // with a reported size of 120 and a short read of 50 is padded to 120, then cut to 50. A limit
    // at or above the current length changes nothing.
    if (faults_.shortRead && out.data.size() > std::size_t(*faults_.shortRead))
        out.data.resize(std::size_t(*faults_.shortRead));
    return Outcome::answered();
}

Outcome PhoneCore::eraseBlock(int32_t id) {
    if (!answering())
        return Outcome::silent();
    if (faults_.failErase)
        return Outcome::refused(Refusal::StorageFailure);
    // Looked up first so that a missing block is refused as NoSuchBlock, and a false from erase()
    // can be reported as a storage failure.
    if (store_.find(id) == nullptr)
        return Outcome::refused(Refusal::NoSuchBlock);
    if (!store_.erase(id)) {
        logError("erasing block %d: %s", int(id), store_.error().c_str());
        return Outcome::refused(Refusal::StorageFailure);
    }
    return Outcome::answered();
}

Outcome PhoneCore::writeBlock(int32_t id, EeliteBlock block) {
    if (!answering())
        return Outcome::silent();
    if (faults_.failWrite)
        return Outcome::refused(Refusal::StorageFailure);
    // Block ids from 0 to MaxBlockId and versions from 0 to MaxBlockVersion are accepted, both
    // ends included. Empty data is a bad request, not a way to erase.
    if (id < 0 || id > MaxBlockId || block.version < 0 || block.version > MaxBlockVersion ||
        block.data.empty())
        return Outcome::refused(Refusal::BadRequest);
    if (block.data.size() > MaxBlockSize)
        return Outcome::refused(Refusal::BlockTooLarge);
    // Flips the lowest bit of each byte, so 0x41 is stored as 0x40. The write is still answered as
    // a success, and the damage shows only when the block is read back.
    if (faults_.corruptWrite)
        for (uint8_t &byte : block.data)
            byte ^= 0x01;
    // A new block needs room; one that exists can always be written again.
    if (store_.find(id) == nullptr && store_.blocks().size() >= MaxBlocks)
        return Outcome::refused(Refusal::StorageFull);
    if (!store_.write(id, std::move(block))) {
        logError("writing block %d: %s", int(id), store_.error().c_str());
        return Outcome::refused(Refusal::StorageFailure);
    }
    return Outcome::answered();
}

} // namespace emu
