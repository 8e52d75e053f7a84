// Block 67 between the session's record and the phone: query, size check and
// read; or query, size check, erase and write. Each returns the step that
// failed, and the one table below maps a failed step to its log line and its
// message.
#pragma once

#include "phone/phone_session.h"

#include <functional>

namespace vostrel {

enum class TransferStep { Done, Query, Size, Read, Erase, Write };

struct TransferFailure {
    const char *logLine; // with its own line end
    const char *message;
};

// The log line and message of a failed step; both null for Done.
TransferFailure transferFailure(TransferStep step);

// Reads block 67 into session.PucWas. A failed step leaves the record as it was.
TransferStep readPhoneBlock(PhoneSession &session);

// Writes block 67. record() gives the 20 bytes to write; it is called only once
// the query and the size check have passed, and its result becomes
// session.PucWas.
TransferStep writePhoneBlock(PhoneSession &session, const std::function<PucWasRecord()> &record);

} // namespace vostrel
