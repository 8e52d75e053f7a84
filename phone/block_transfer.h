// Block 67 between the session's record and the phone: query, size check and
// read; or query, size check, erase and write. Each returns the step that
// failed, and the one table below maps a failed step to its log line and its
// message. A stop asked of the run (PhoneSession::StopAsked) is honoured here,
// for every front end: before each request is sent, and for a call it cut
// short; from the erase on, a write runs to the end of its read-back first.
#pragma once

#include "phone/phone_session.h"

#include <functional>

namespace vostrel {

// Each way a transfer ends. ReadBack: the block was written but could not be
// read back (the phone holds either block), unlike Verify, where the block
// read back differs. Stopped: a stop was asked before the step that would have
// come next, or cut a step short; nothing after the step that was under way was
// sent, and in a write no erase. The last two are writes refused before the
// phone is touched: NoPhoneBlock, no copy of the phone's own block exists (it
// could not be read in this connection); Refused, the journal cannot hold what
// the erase must wait for.
enum class TransferStep {
    Done,
    Query,
    Size,
    Read,
    Erase,
    Write,
    Verify,
    ReadBack,
    Stopped,
    NoPhoneBlock,
    Refused
};

struct TransferFailure {
    const char *logLine; // with its own line end
    const char *message;
};

// The log line and message of a failed step; both null for Done.
TransferFailure transferFailure(TransferStep step);

// Asks the phone for block 67's size and version afresh and checks the size.
TransferStep queryPhoneBlock(PhoneSession &session);

// Reads block 67 into session.PucWas. A failed step leaves the record as it was.
TransferStep readPhoneBlock(PhoneSession &session);

// Writes block 67. record() gives the 20 bytes to write; it is called only once
// the query and the size check have passed, and its result becomes
// session.PucWas. With VerifyWrite, the block is then read back and compared.
TransferStep writePhoneBlock(PhoneSession &session, const std::function<PucWasRecord()> &record);

// The steps of a write after the query: erase, write and (with VerifyWrite)
// the read-back of session.PucWas.
TransferStep eraseAndWritePhoneBlock(PhoneSession &session);

} // namespace vostrel
