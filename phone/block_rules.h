// The rules block 67 is read and written by, the same for every front end:
// every block read from a phone is kept as that phone's own block; before an
// erase, the phone's own block of this connection is kept (read now when no
// read was made in it) and so is the block about to be written; a write is
// read back and compared; a write that did not finish is pending for its
// phone until a write to it succeeds, and the front end is told where its
// values are. Front ends show and print what the rules report; the rules
// show nothing.
#pragma once

#include "block/block_keeper.h"
#include "phone/block_transfer.h"
#include "phone/phone_session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vostrel {

struct WriteOutcome {
    TransferStep step = TransferStep::Done;
    // The write did not finish once the erase was sent: the phone's block
    // may be gone, and session.Pending holds the values meant for it.
    bool pending = false;
    // Where the block to write was kept before the erase; none when it was
    // not kept.
    std::optional<std::string> keptAt;
    // Whether the phone's own block of this connection was kept before the
    // erase.
    bool phoneBlockKept = false;
};

// What a front end says when a phone has just connected.
struct PendingAtConnect {
    enum class Kind {
        None,       // no write is pending
        ThisPhone,  // the phone identified now is the one the write was meant for
        OtherPhone, // another phone's write is pending; nothing goes to this one
    };
    Kind kind = Kind::None;
    // OtherPhone: whose write it is (none: a phone that gave no serial), and
    // where its blocks are kept (none: nothing is kept).
    std::optional<uint32_t> serial;
    std::optional<std::string> keptIn;
};

class BlockRules {
  public:
    explicit BlockRules(PhoneSession &session) : session_(session) {}
    BlockRules(const BlockRules &) = delete;
    BlockRules &operator=(const BlockRules &) = delete;

    // Where blocks are kept; none keeps nothing. Not owned.
    void setKeeper(BlockKeeper *keeper) { keeper_ = keeper; }
    BlockKeeper *keeper() const { return keeper_; }

    // Told of every keep as it happens, before the operation goes on; a
    // block that could not be kept does not stop it.
    std::function<void(BlockKind kind, const KeepOutcome &outcome)> onKept;

    // Reads block 67 into the session's record and keeps it as the phone's
    // own block.
    TransferStep read();

    // Writes record() (asked for once the phone has reported the block's
    // size) to block 67. With a phone connected whose own block was not read
    // in this connection, that block is read and kept first; a failed read
    // stops the write before anything is erased.
    WriteOutcome write(const std::function<PucWasRecord()> &record);

    // Whether the phone identified now has a write pending, or another has.
    PendingAtConnect pendingAtConnect() const;

  private:
    KeepOutcome keep(const PucWasRecord &block, BlockKind kind);

    PhoneSession &session_;
    BlockKeeper *keeper_ = nullptr;
    // The connection in which the phone's own block was last read (whatever
    // the read gave), and whether the block that read gave was kept.
    std::optional<uint64_t> phoneBlockReadIn_;
    bool phoneBlockKept_ = false;
};

} // namespace vostrel
