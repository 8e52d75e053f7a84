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
    case TransferStep::ReadBack:
        return {"Eelite block read-back error!!!\n",
                "Error: Unable to read back the Eelite block after writing it: the phone holds "
                "either the values written or the block it had before."};
    case TransferStep::NoPhoneBlock:
        return {"Eelite block write refused: the phone's block was not read!!!\n",
                "Error: Nothing was sent to the phone: its block 67 could not be read in this "
                "connection, so no copy of it exists."};
    case TransferStep::Refused:
        return {"Eelite block write refused: the calibration journal cannot be written!!!\n",
                "Error: Write Phone refused, nothing was sent to the phone: the calibration "
                "journal cannot hold the phone's block and the block to write."};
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

TransferStep writePhoneBlock(PhoneSession &s, const std::function<PucWasRecord()> &record) {
    if (const TransferStep failed = queryPhoneBlock(s); failed != TransferStep::Done)
        return failed;
    s.PucWas = record();
    return eraseAndWritePhoneBlock(s);
}

TransferStep eraseAndWritePhoneBlock(PhoneSession &s) {
    // The last look at a stop: the calls are marked uncut first, so that a
    // stop either comes before this look (and nothing is erased) or finds the
    // erase uncut. From here the write and its read-back run to their end.
    const UncutCalls uncut(s);
    if (s.stopAsked())
        return TransferStep::Stopped;
    if (s.Zdk.WDeleteEeliteDataBlock(s.PortHandle, s.EeliteBlockId) == 0)
        return TransferStep::Erase;
    if (s.Zdk.WWriteEeliteBlock(s.PortHandle, s.EeliteBlockId, s.EeliteBlockSize,
                                s.EeliteBlockVersion, s.PucWas.data()) == 0)
        return TransferStep::Write;
    if (s.VerifyWrite) {
        PucWasRecord back{};
        int32_t size = PucWasByteCount;
        int32_t version = 0;
        // A read that fails tells nothing of what the phone holds; only a
        // whole block read back can differ.
        if (s.Zdk.WReadEeliteBlock(s.PortHandle, s.EeliteBlockId, &size, &version, back.data()) ==
                0 ||
            size != PucWasByteCount)
            return TransferStep::ReadBack;
        if (back != s.PucWas)
            return TransferStep::Verify;
    }
    return TransferStep::Done;
}

} // namespace vostrel
