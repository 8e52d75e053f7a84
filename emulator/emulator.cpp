// The poll loop and the plug state machine.
#include "emulator/emulator.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "emulator/log.h"

namespace emu {
namespace {

// Runs one phone on a pseudo-terminal: run() sleeps in ppoll until a signal, line activity or the
// nearest timer, then handles signals first, line input next, plug timers after that and due
// output last. Bytes read go through handler_.feed, whose replies wait in pacer_ until writeDue
// sends them. port_ holding a value is what "plugged" means; a signal, a timer or a request
// trigger can empty it within one pass, so later steps test it again. The store and the signals
// must be open before the first plugIn.
uint64_t seedFrom(const EmulatorOptions &options) {
    if (options.seed)
        return *options.seed;
    // The process id is mixed into the upper 32 bits, so two emulators started at the same clock
    // tick still get different seeds.
    return uint64_t(Clock::now().time_since_epoch().count()) ^ (uint64_t(::getpid()) << 32);
}

Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Two lower-case digits a byte, separated by single spaces: {0x0a, 0xff} gives "0a ff". A size of
// 0 gives an empty string.
std::string hex(const uint8_t *data, std::size_t size) {
    std::string text;
    char two[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        if (i > 0)
            text += ' ';
        text += two;
    }
    return text;
}

} // namespace

// Members are initialised in the header's declaration order, which must keep seed_ ahead of
// sensors_ and handler_, and store_ and sensors_ ahead of core_. The constant gives handler_
// another seed than sensors_, so the two do not start from the same value.
Emulator::Emulator(const EmulatorOptions &options)
    : options_(options), seed_(seedFrom(options)), sensors_(seed_),
      core_(options.profile, options.faults, store_, sensors_),
      handler_(core_, options.faults, seed_ ^ 0x9e3779b97f4a7c15ULL) {}

int Emulator::run() {
    std::string error;
    // A reader of stdout that goes away must not end the phone.
    ::signal(SIGPIPE, SIG_IGN);
    // Done before plugIn, so that a stop request can be watched for by the time a terminal and a
    // link exist.
    if (!signals_.open(error)) {
        logError("%s", error.c_str());
        return 1;
    }
    const EeliteStore::OpenResult opened = store_.open(options_.storePath);
    switch (opened.outcome) {
    case EeliteStore::OpenOutcome::Failed:
        logError("%s", opened.error.c_str());
        return 1;
    case EeliteStore::OpenOutcome::Created:
        logInfo("created store %s with default calibration", options_.storePath.c_str());
        break;
    case EeliteStore::OpenOutcome::Loaded:
        logInfo("loaded store %s (%zu blocks)", options_.storePath.c_str(), store_.blocks().size());
        break;
    case EeliteStore::OpenOutcome::InMemory:
        logInfo("Eelite storage in memory only (no --store)");
        break;
    }
    logInfo("seed %llu, hardware id %d (0x%x), %s", (unsigned long long)seed_,
            int(options_.profile.hardwareId), unsigned(options_.profile.hardwareId),
            options_.wireDelay ? "wire delay on" : "no wire delay");
    if (!plugIn())
        return 1;

    for (;;) {
        // A negative descriptor makes ppoll skip its entry; the second one is filled in only while
        // plugged.
        pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 1;
        if (port_) {
            fds[1].fd = port_->masterFd();
            const bool backingOff = hangupBackoffUntil_ && Clock::now() < *hangupBackoffUntil_;
            if (!backingOff)
                fds[1].events = POLLIN;
            // Asked for only after a write found the terminal full. A line with room is always
            // writable, so asking every time would wake the loop without pause.
            if (writeBlocked_)
                fds[1].events |= POLLOUT;
            // poll reports a hang-up even when no events are asked for, so during the pause the
            // entry has to be left out by the count; otherwise ppoll would return at once, over
            // and over.
            count = fds[1].events != 0 ? 2 : 1;
        }
        const std::optional<timespec> timeout = pollTimeout(nextWakeUp(), Clock::now());
        const int ready = ::ppoll(fds, count, timeout ? &*timeout : nullptr, nullptr);
        // An interrupted wait goes on: ready is -1, so the descriptor checks below are skipped and
        // just the timers and due output are served.
        if (ready < 0 && errno != EINTR) {
            logError("poll: %s", std::strerror(errno));
            unplug();
            return 1;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            int toggles = 0;
            const SignalEvent event = signals_.take(toggles);
            if (event == SignalEvent::Stop) {
                logInfo("stopping on signal");
                unplug();
                if (!options_.linkPath.empty())
                    logInfo("link %s removed", options_.linkPath.c_str());
                return 0;
            }
            // Toggles are carried out one by one and do not cancel out: two while plugged close
            // this terminal and open a new one.
            for (int i = 0; i < toggles; ++i) {
                logInfo("SIGUSR1: %s", port_ ? "unplugging" : "plugging in");
                togglePlug();
            }
        }
        if (port_ && count == 2 && ready > 0) {
            if (fds[1].revents & POLLOUT)
                writeBlocked_ = false;
            // Input is tried before the hang-up flags, so bytes that arrive together with a
            // hang-up are still read.
            if (fds[1].revents & POLLIN) {
                readLine();
            } else if (fds[1].revents & (POLLHUP | POLLERR)) {
                // Only seen if our own hold on the slave failed; avoid spinning.
                hangupBackoffUntil_ = Clock::now() + std::chrono::milliseconds(50);
            }
        }
        // Read again because the wait and the line handling took time. The else below keeps an
        // unplug and its replug in separate passes, even with a replug delay of 0.
        const auto now = Clock::now();
        if (port_ && unplugAt_ && now >= *unplugAt_) {
            logInfo("unplugging (--unplug-after)");
            unplug();
        } else if (!port_ && replugAt_ && now >= *replugAt_) {
            logInfo("plugging in again (--replug-after)");
            if (!plugIn())
                return 1;
        }
        if (port_)
            writeDue();
    }
}

// The earliest deadline that applies to the present plug state; none lets ppoll wait without
// limit.
std::optional<Clock::time_point> Emulator::nextWakeUp() const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](std::optional<Clock::time_point> t) {
        if (t && (!next || *t < *next))
            next = t;
    };
    if (port_) {
        consider(unplugAt_);
        // Overdue bytes would make the wait end at once although nothing can be written; while
        // blocked, POLLOUT is what wakes the loop.
        if (!writeBlocked_)
            consider(pacer_.nextDue());
        consider(hangupBackoffUntil_);
    } else {
        consider(replugAt_);
    }
    return next;
}

// The new terminal stays in a local until the link points at it, so a failure leaves port_ and the
// timers as they were.
bool Emulator::plugIn() {
    std::string error;
    auto port = PtyPort::open(error);
    if (!port) {
        logError("cannot open a pseudo-terminal: %s", error.c_str());
        return false;
    }
    if (!options_.linkPath.empty() && !pointLinkAt(options_.linkPath, port->slavePath(), error)) {
        logError("cannot link %s: %s", options_.linkPath.c_str(), error.c_str());
        return false;
    }
    port_ = std::move(port);
    ++plugCount_;
    // Nothing of the previous line may carry over: queued output, the blocked flag, the pause and
    // both timers belong to one plug period. Clearing lastBaud_ makes a known line speed be logged
    // again.
    core_.powerUp();
    handler_.reset();
    pacer_.clear();
    writeBlocked_ = false;
    hangupBackoffUntil_.reset();
    lastBaud_.reset();
    replugAt_.reset();
    unplugAt_.reset();
    if (options_.faults.unplugAfter)
        unplugAt_ = after(*options_.faults.unplugAfter);
    std::printf("%s\n", port_->slavePath().c_str());
    // Stdout is fully buffered when it is a pipe, so without the flush a waiting reader would not
    // get the path. It is printed after the link is set, so the link already works for whoever
    // reads it.
    std::fflush(stdout);
    if (options_.linkPath.empty())
        logInfo("plugged in on %s", port_->slavePath().c_str());
    else
        logInfo("plugged in on %s (link %s)", port_->slavePath().c_str(),
                options_.linkPath.c_str());
    return true;
}

// Does nothing when already unplugged. The link removal and the log line need the slave path, so
// both come before port_ is reset.
void Emulator::unplug() {
    if (!port_)
        return;
    if (!options_.linkPath.empty())
        removeLinkTo(options_.linkPath, port_->slavePath());
    logInfo("unplugged %s", port_->slavePath().c_str());
    port_.reset();
    pacer_.clear();
    handler_.reset();
    unplugAt_.reset();
    replugAt_.reset();
    if (options_.faults.replugAfter)
        replugAt_ = after(*options_.faults.replugAfter);
}

// A failed plug-in does not end the run here, unlike at the start or on the replug timer: the next
// SIGUSR1 tries again.
void Emulator::togglePlug() {
    if (port_) {
        unplug();
    } else if (!plugIn()) {
        logError("staying unplugged");
    }
}

// Reads until the terminal has no more bytes (EAGAIN), handling each chunk of up to 512 bytes
// before the next read. Call it only while plugged.
void Emulator::readLine() {
    uint8_t buffer[512];
    for (;;) {
        const ssize_t n = ::read(port_->masterFd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // EIO: nobody has the slave open. Our own hold makes this rare.
            hangupBackoffUntil_ = Clock::now() + std::chrono::milliseconds(50);
            return;
        }
        logDetail("rx %s", hex(buffer, std::size_t(n)).c_str());
        // 0 means no pacing, both with --no-wire-delay and when the line speed is unknown. The
        // speed is asked for at each chunk, so a change on the other side takes effect with the
        // next one.
        int baud = 0;
        if (options_.wireDelay) {
            const auto lineBaud = port_->baud();
            if (lineBaud != lastBaud_) {
                if (lineBaud)
                    logInfo("line speed %d baud", *lineBaud);
                else
                    logInfo("line speed unknown; replies go out at once");
                lastBaud_ = lineBaud;
            }
            baud = lineBaud.value_or(0);
        }
        std::vector<RequestHandler::Reply> replies = handler_.feed(buffer, std::size_t(n));
        switch (handler_.takeTrigger()) {
        case RequestHandler::Trigger::None:
            break;
        case RequestHandler::Trigger::Unplug:
            // port_ is empty after this, so the loop must not read again. Replies returned by the
            // same feed are discarded with the terminal.
            unplug();
            return;
        case RequestHandler::Trigger::Die:
            // As a crash: nothing is cleaned up and the link is left dangling,
            // though never at the number the terminal frees.
            if (!options_.linkPath.empty())
                retireLinkTo(options_.linkPath, port_->slavePath());
            ::kill(::getpid(), SIGKILL);
            break;
        }
        for (RequestHandler::Reply &reply : replies) {
            const bool queued =
                pacer_.queue(std::move(reply.bytes), Clock::now(), baud, reply.requestBytes);
            // One line when the dropping starts and one when it ends, not one a reply.
            if (!queued && droppedReplies_++ == 0)
                logError("reply dropped: %zu bytes already wait for a reader",
                         pacer_.queuedBytes());
            // The count is not reset by an unplug, so the closing line may come on a later
            // terminal.
            if (queued && droppedReplies_ > 0) {
                logError("%d replies dropped in all while nobody read", droppedReplies_);
                droppedReplies_ = 0;
            }
        }
    }
}

void Emulator::writeDue() {
    while (!writeBlocked_) {
        const std::vector<uint8_t> due = pacer_.due(Clock::now());
        if (due.empty())
            return;
        const ssize_t n = ::write(port_->masterFd(), due.data(), due.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Set until run() sees POLLOUT; the bytes stay in the pacer because consume was not
            // called.
            writeBlocked_ = true;
            return;
        }
        if (n < 0) {
            logError("write to %s: %s", port_->slavePath().c_str(), std::strerror(errno));
            // Bytes left in the queue would be due again at once and repeat the same error in
            // every pass.
            pacer_.clear();
            return;
        }
        logDetail("tx %s", hex(due.data(), std::size_t(n)).c_str());
        // A write may take fewer bytes than offered: after 5 of 8, the other 3 stay queued for the
        // next turn of the loop.
        pacer_.consume(std::size_t(n));
    }
}

} // namespace emu
