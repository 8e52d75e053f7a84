// Block transfers with the phone, and their failure texts.
#include "phone/block_transfer.h"

namespace vostrel {

namespace {

// Size and version afresh from the phone.
TransferStep queryBlock(PhoneSession &s) {
    if (s.Zdk.WGiveEeliteBlockVersionAndSize(s.PortHandle, s.EeliteBlockId, &s.EeliteBlockSize,
                                             &s.EeliteBlockVersion) == 0)
        return TransferStep::Query;
    if (s.EeliteBlockSize != PucWasByteCount)
        return TransferStep::Size;
    return TransferStep::Done;
}

} // namespace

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
        return {"Eelite block write error!!!\n", "Error: Unable to write Eelite block"};
    }
    return {nullptr, nullptr};
}

TransferStep readPhoneBlock(PhoneSession &s) {
    if (const TransferStep failed = queryBlock(s); failed != TransferStep::Done)
        return failed;
    // Read into a copy, so a failed read leaves the record as it was.
    PucWasRecord block = s.PucWas;
    if (s.Zdk.WReadEeliteBlock(s.PortHandle, s.EeliteBlockId, &s.EeliteBlockSize,
                               &s.EeliteBlockVersion, block.data()) == 0)
        return TransferStep::Read;
    s.PucWas = block;
    return TransferStep::Done;
}

TransferStep writePhoneBlock(PhoneSession &s, const std::function<PucWasRecord()> &record) {
    if (const TransferStep failed = queryBlock(s); failed != TransferStep::Done)
        return failed;
    s.PucWas = record();
    if (s.Zdk.WDeleteEeliteDataBlock(s.PortHandle, s.EeliteBlockId) == 0)
        return TransferStep::Erase;
    if (s.Zdk.WWriteEeliteBlock(s.PortHandle, s.EeliteBlockId, s.EeliteBlockSize,
                                s.EeliteBlockVersion, s.PucWas.data()) == 0)
        return TransferStep::Write;
    return TransferStep::Done;
}

} // namespace vostrel
