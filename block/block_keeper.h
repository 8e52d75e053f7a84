// Where copies of a phone's block 67 are kept, seen from the block rules: a
// small interface, so that the rules need no file system (the backups folder
// keeps blocks as files; a program's tests keep them in memory).
#pragma once

#include "block/phone_identity.h"
#include "block/pucwas.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vostrel {

enum class BlockKind {
    PhoneBlock,   // the phone's own block, as read from it
    BlockToWrite, // the block about to be written to it
};

struct KeepOutcome {
    enum class Result {
        Kept,        // a new copy, at where
        AlreadyKept, // the same block was the phone's newest copy already
        NotKept,     // why says why
    };
    Result result = Result::NotKept;
    std::string where;
    std::string why;
    bool kept() const { return result != Result::NotKept; }
};

class BlockKeeper {
  public:
    virtual ~BlockKeeper() = default;
    virtual KeepOutcome keep(const PhoneIdentity &phone, const PucWasRecord &block,
                             BlockKind kind) = 0;
    // Where the copies of one phone's blocks are, to tell a user where to
    // find them.
    virtual std::string placeOf(const std::optional<uint32_t> &flashSerial) const = 0;
};

} // namespace vostrel
