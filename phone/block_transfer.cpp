// Block transfers with the phone, and their failure texts.
#include "phone/block_transfer.h"

namespace vostrel {

namespace {

// A call that failed because a stop cut it short is the stop, not the step.
TransferStep failedOrStopped(const PhoneSession &s, TransferStep step) {
    return s.stopAsked() ? TransferStep::Stopped : step;
}

// The part of a write a stop waits for: no call is cut short while it lives.
class UncutCalls {
  public:
    explicit UncutCalls(PhoneSession &s) : s_(s) { s_.CallsMayBeCut.store(false); }
    ~UncutCalls() { s_.CallsMayBeCut.store(true); }
    UncutCalls(const UncutCalls &) = delete;
    UncutCalls &operator=(const UncutCalls &) = delete;

  private:
    PhoneSession &s_;
};

} // namespace

TransferStep queryPhoneBlock(PhoneSession &s) {
    if (s.stopAsked())
        return TransferStep::Stopped;
    if (s.Zdk.WGiveEeliteBlockVersionAndSize(s.PortHandle, s.EeliteBlockId, &s.EeliteBlockSize,
                                             &s.EeliteBlockVersion) == 0)
        return failedOrStopped(s, TransferStep::Query);
    if (s.EeliteBlockSize != PucWasByteCount)
        return TransferStep::Size;
    return TransferStep::Done;
}

TransferFailure transferFailure(TransferStep step) {
    switch (step) {
    case TransferStep::Done:
        break;
    case TransferStep::Query:
        return {"Eelite BlockId=67 version read Error!!!\n",
                "Error: Unable to read Eelite BlockId=67 info"};
    case TransferStep::Size:
        return {" punBlockSize!=20 !!!\n", "Error: punBlockSize!=20"};
    case TransferStep::Read:
        return {"Eelite BlockId=67 read Error!!!\n", "Error: Unable to read Eelite BlockId=67"};
    case TransferStep::Erase:
        return {"Eelite erase error!!!\n", "Error: Unable to erase Eelite block"};
    case TransferStep::Write:
        return {"Eelite block write error!!!\n",
                "Error: Unable to write Eelite block. The phone's block 67 may now be erased; "
                "the fields keep the values to write: press Write Phone when the phone is back."};
    case TransferStep::Verify:
        return {"Eelite block verify error!!!\n",
                "Error: Eelite block verify failed: the phone holds other values than those "
                "written"};
    case TransferStep::Stopped:
        return {"Eelite block transfer stopped: the program is ending; the phone's block 67 is "
                "as it was\n",
                "Error: Stopped: the program is ending; the phone's block 67 is as it was"};
    }
    return {nullptr, nullptr};
}

TransferStep readPhoneBlock(PhoneSession &s) {
    if (const TransferStep failed = queryPhoneBlock(s); failed != TransferStep::Done)
        return failed;
    // Read into a copy, so a failed read leaves the record as it was.
    PucWasRecord block = s.PucWas;
    int32_t size = s.EeliteBlockSize;
    if (s.stopAsked())
        return TransferStep::Stopped;
    if (s.Zdk.WReadEeliteBlock(s.PortHandle, s.EeliteBlockId, &size, &s.EeliteBlockVersion,
                               block.data()) == 0)
        return failedOrStopped(s, TransferStep::Read);
    if (size != PucWasByteCount)
        return TransferStep::Read; // only a whole block counts
    s.PucWas = block;
    return TransferStep::Done;
}

bool pendingForThisPhone(const PhoneSession &s) {
    return s.Pending && s.Pending->serial == s.FlashSerial;
}

TransferStep writePhoneBlock(PhoneSession &s, const std::function<PucWasRecord()> &record) {
    if (const TransferStep failed = queryPhoneBlock(s); failed != TransferStep::Done)
        return failed;
    s.PucWas = record();
    return eraseAndWritePhoneBlock(s);
}

TransferStep eraseAndWritePhoneBlock(PhoneSession &s) {
    // From the erase on, the phone's block may be gone whatever the library
    // says: until the block is known to hold the record, the write is pending.
    const auto failed = [&s](TransferStep step) {
        s.Pending = PhoneSession::PendingWrite{s.FlashSerial, s.PucWas};
        return step;
    };
    // The last look at a stop: the calls are marked uncut first, so that a
    // stop either comes before this look (and nothing is erased) or finds the
    // erase uncut. From here the write and its read-back run to their end.
    const UncutCalls uncut(s);
    if (s.stopAsked())
        return TransferStep::Stopped;
    if (s.Zdk.WDeleteEeliteDataBlock(s.PortHandle, s.EeliteBlockId) == 0)
        return failed(TransferStep::Erase);
    if (s.Zdk.WWriteEeliteBlock(s.PortHandle, s.EeliteBlockId, s.EeliteBlockSize,
                                s.EeliteBlockVersion, s.PucWas.data()) == 0)
        return failed(TransferStep::Write);
    if (s.VerifyWrite) {
        PucWasRecord back{};
        int32_t size = PucWasByteCount;
        int32_t version = 0;
        if (s.Zdk.WReadEeliteBlock(s.PortHandle, s.EeliteBlockId, &size, &version, back.data()) ==
                0 ||
            size != PucWasByteCount || back != s.PucWas)
            return failed(TransferStep::Verify);
    }
    if (pendingForThisPhone(s))
        s.Pending.reset();
    return TransferStep::Done;
}

} // namespace vostrel
