// Every exchange runs against one deadline fixed when it starts: the call's
// allowance plus the wire time of the request and of the longest reply, so a
// slow line is not mistaken for a silent phone and a silent phone never holds
// a call longer than that.
#include "zdk/port_session.h"

#include "zdk/baud_rate.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zdk {

using std::chrono::milliseconds;
using zdkproto::Frame;

// Carries requests to the phone over one serial line. exchange() sends a frame and waits for its
// reply, while offerEntry() repeats one frame until it is acknowledged or its time is up. Both
// pass through ensureLine(), which reopens a line that is down, then startExchange(), send() and
// await(), and turn the Awaited outcome into an error text. A caller brackets this with
// beginCall() and endCall(), so that cancel() on another thread can end the waits through an
// eventfd. Losing the line closes the device but keeps the session and its settings, so a later
// call can recover.
std::size_t worstCaseFrameBytes(std::size_t payload) {
    return 1 + 2 * (payload + zdkproto::FrameOverhead);
}

// Nothing is opened here; open() or the first ensureLine() does that. If eventfd() fails, cancel_
// stays invalid: calls still run, but cancel() does nothing and pause() merely sleeps.
PortSession::PortSession(std::string path, int32_t baudRate, std::string lockDirectory,
                         std::string root)
    : path_(std::move(path)), lockDirectory_(std::move(lockDirectory)), baudRate_(baudRate),
      speed_(speedForBaudRate(baudRate).value_or(B57600)), device_(std::move(root)),
      cancel_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void PortSession::beginCall() {
    // A cancel meant for an earlier call must not end this one.
    uint64_t stale = 0;
    // One read takes the whole count and resets it to zero, so the next read fails and ends the
    // loop. This needs EFD_NONBLOCK: a blocking read would hang on the empty counter.
    while (cancel_.valid() && ::read(cancel_.get(), &stale, sizeof stale) == sizeof stale) {
    }
    // Set after the drain, not before: a cancel() that arrives once the flag is up belongs to this
    // call, and a later drain would swallow it.
    inCall_.store(true);
}

void PortSession::endCall() {
    inCall_.store(false);
}

void PortSession::cancel() {
    if (!inCall_.load() || !cancel_.valid())
        return;
    // Nothing reads the eventfd until the next beginCall(), so it stays readable and each later
    // wait of this call sees the cancel too, not just the poll running now.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(cancel_.get(), &one, sizeof one);
}

// Only a readable eventfd gives false. A poll cut short by a signal counts as a finished pause, so
// a caller that needs the full time must look at the clock itself.
bool PortSession::pause(milliseconds time) {
    pollfd p{cancel_.get(), POLLIN, 0};
    return ::poll(&p, cancel_.valid() ? 1 : 0, static_cast<int>(time.count())) <= 0;
}

ErrorReport PortSession::cancelled(const char *call) const {
    return {ErrorCode::Cancelled,
            std::string(call) + ": cancelled on " + printableText(path_) + " before it ended"};
}

bool PortSession::open(ErrorReport &error) {
    return openDevice(error);
}

// The first open and each reopen both come here and use the current speed_ and parity_, so
// settings changed while the line was down take effect.
bool PortSession::openDevice(ErrorReport &error) {
    if (!device_.open(path_, speed_, parity_, lockDirectory_, error))
        return false;
    for (const std::string &text : device_.takeNotes())
        note(text);
    return true;
}

void PortSession::note(const std::string &text) {
    // noted_ is kept for the life of the session, so a note repeated by a reopen is dropped, and
    // one already written to a trace does not appear in a second trace started later.
    if (!noted_.insert(text).second)
        return;
    if (trace_.active())
        trace_.event(text);
    else
        notes_.push_back(text);
}

// The settings stay, so an exchange() after this opens the line again through ensureLine().
void PortSession::close() {
    stopTrace();
    device_.close();
}

bool PortSession::configure(int32_t baudRate, ErrorReport &error) {
    const auto speed = speedForBaudRate(baudRate);
    if (!speed) {
        error = {ErrorCode::BadBaudRate, "Unsupported baud rate " + std::to_string(baudRate) +
                                             " for " + printableText(path_) + ": use one of " +
                                             supportedBaudRates()};
        return false;
    }
    // A line that is down gets the speed when it is opened again.
    if (device_.isOpen() && !device_.setSpeed(*speed, error))
        return false;
    // Stored only once the device has taken the speed: after a failure both members still hold the
    // last accepted rate, which wireTime() counts with.
    speed_ = *speed;
    baudRate_ = baudRate;
    trace_.event("speed set to " + std::to_string(baudRate));
    return true;
}

bool PortSession::setParity(int32_t parity, ErrorReport &error) {
    if (parity < 0 || parity > 2) {
        error = {ErrorCode::BadParity, "Unsupported parity " + std::to_string(parity) + " for " +
                                           printableText(path_) +
                                           ": use 0 (none), 1 (odd) or 2 (even)"};
        return false;
    }
    // The range check makes this cast valid. Parity must number its values as the call does: 0
    // none, 1 odd, 2 even.
    const auto p = static_cast<Parity>(parity);
    if (device_.isOpen() && !device_.setParity(p, error))
        return false;
    parity_ = p;
    trace_.event("parity set to " + std::to_string(parity));
    return true;
}

bool PortSession::startTrace(const std::string &fileName, ErrorReport &error) {
    std::string reason;
    if (trace_.start(fileName, origin_.empty() ? path_ : path_ + " (" + origin_ + ")", reason)) {
        for (const std::string &text : notes_)
            trace_.event(text);
        // Cleared only after a successful start; when the trace file cannot be written, the notes
        // wait for the next attempt.
        notes_.clear();
        return true;
    }
    error = {ErrorCode::TraceFailed, "Cannot write the protocol trace " + printableText(fileName) +
                                         " for " + printableText(path_) + ": " + reason};
    return false;
}

void PortSession::stopTrace() {
    trace_.stop();
}

milliseconds PortSession::wireTime(std::size_t bytes) const {
    return milliseconds(wireTimeMs(bytes, baudRate_));
}

bool PortSession::ensureLine(const char *call, ErrorReport &error) {
    // A hang-up between calls leaves a descriptor that still counts as open. Finding it here lets
    // the request go out on a fresh line instead of failing on the dead one.
    if (device_.isOpen() && device_.hungUp()) {
        trace_.event("line hung up while idle; reopening " + path_);
        device_.close();
    }
    if (device_.isOpen())
        return true;
    ErrorReport why;
    if (!openDevice(why)) {
        // Whatever kept the device from opening, the caller gets PhoneLost; the cause survives
        // only in the text.
        error = {ErrorCode::PhoneLost, std::string(call) + ": the line to the phone on " +
                                           printableText(path_) +
                                           " is down and cannot be opened again: " + why.text};
        trace_.event("reopen failed: " + why.text);
        return false;
    }
    trace_.event("line reopened: " + path_);
    return true;
}

// Must run before the request is written, or it could throw away the reply. It drops unread bytes
// and any half-decoded frame, which would otherwise run into the start of the new reply.
void PortSession::startExchange() {
    device_.discardInput();
    decoder_.reset();
}

bool PortSession::send(const Frame &frame, Clock::time_point deadline, Awaited &failure) {
    const auto wire = zdkproto::encodeFrame(frame);
    if (!wire) {
        failure.outcome = Outcome::Failed;
        failure.errnum = EMSGSIZE;
        return false;
    }
    // Traced before the write, so a frame whose write fails or is cancelled appears in the trace
    // as well.
    trace_.frame(Direction::Sent, frame);
    const IoResult r = device_.writeAll(wire->data(), wire->size(), deadline, cancel_.get());
    failure.errnum = r.errnum;
    switch (r.status) {
    case IoStatus::Ok:
        return true;
    case IoStatus::Cancelled:
        failure.outcome = Outcome::Cancelled;
        return false;
    case IoStatus::Timeout:
        failure.outcome = Outcome::Timeout;
        return false;
    case IoStatus::HangUp:
        failure.outcome = Outcome::HangUp;
        return false;
    case IoStatus::Error:
        break;
    }
    failure.outcome = Outcome::Failed;
    return false;
}

PortSession::Awaited PortSession::await(uint8_t seq, zdkproto::Command command,
                                        Clock::time_point deadline) {
    Awaited result;
    uint8_t buffer[256];
    for (;;) {
        // Frames already decoded are used up before the next read, because one read can bring
        // several, and waiting for more bytes could time out with the reply in hand.
        while (auto frame = decoder_.next()) {
            trace_.frame(Direction::Received, *frame);
            if (frame->seq == seq && frame->command == zdkproto::replyCode(command)) {
                result.outcome = Outcome::Reply;
                result.frame = std::move(*frame);
                return result;
            }
            // A NAK has one code for all commands, so its payload must also name the command sent.
            // A sequence number alone is not enough: it has 8 bits and comes round again after 256
            // requests.
            if (frame->seq == seq && frame->command == zdkproto::NakCode) {
                const auto nak = zdkproto::decodeNak(frame->payload);
                if (nak && nak->command == zdkproto::code(command)) {
                    result.outcome = Outcome::Nak;
                    result.frame = std::move(*frame);
                    return result;
                }
            }
            trace_.event("ignored: not the reply awaited");
        }
        const IoResult r = device_.readSome(buffer, sizeof buffer, deadline, cancel_.get());
        if (r.status == IoStatus::Timeout) {
            result.outcome = Outcome::Timeout;
            return result;
        }
        if (r.status == IoStatus::Cancelled) {
            result.outcome = Outcome::Cancelled;
            return result;
        }
        if (r.status == IoStatus::HangUp || r.status == IoStatus::Error) {
            result.outcome = r.status == IoStatus::HangUp ? Outcome::HangUp : Outcome::Failed;
            result.errnum = r.errnum;
            return result;
        }
        decoder_.feed(buffer, r.bytes);
        // The sum over all reads goes into the time-out text of exchange(), where it tells a
        // silent phone from a line that delivers only noise.
        if (const uint64_t dropped = decoder_.takeDroppedBytes()) {
            result.dropped += dropped;
            trace_.event("dropped " + std::to_string(dropped) + " bytes that were no good frame");
        }
    }
}

void PortSession::lineLost(const char *call, int errnum, ErrorReport &error) {
    trace_.event("line hung up; closing " + path_);
    // Closing makes isOpen() false, which is what leads the next ensureLine() to reopen. errnum is
    // 0 when the hang-up came without a failed system call, and the text then gives no cause.
    device_.close();
    error = {ErrorCode::PhoneLost,
             std::string(call) + ": the phone on " + printableText(path_) +
                 " is gone (the line hung up" +
                 (errnum != 0 ? std::string(": ") + std::strerror(errnum) : std::string()) +
                 "); the line is opened again on the next call"};
}

ErrorReport PortSession::refused(const char *call, const Frame &nak) const {
    const auto n = zdkproto::decodeNak(nak.payload);
    // await() passes on only a NAK that decodes, so 0 is just a fallback.
    const uint8_t reason = n ? n->reason : 0;
    return {ErrorCode::PhoneRefused,
            std::string(call) + ": the phone on " + printableText(path_) +
                " refused the request: " + zdkproto::nakReasonText(reason) + " (reason " +
                std::to_string(reason) + ")"};
}

std::optional<Frame> PortSession::exchange(const Request &request, bool retry, ErrorReport &error) {
    const int attempts = retry ? 2 : 1;
    // Only a time-out reaches a second round; every other outcome returns from inside the switch.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!ensureLine(request.call, error))
            return std::nullopt;
        // A new number for each attempt: if the first went out as 7 and the retry as 8, a late
        // reply to 7 is ignored. After 255 comes 0.
        Frame frame{seq_++, zdkproto::code(request.command), request.payload};
        // Encoded here for its length alone; send() encodes the frame again.
        const auto requestBytes = zdkproto::encodeFrame(frame);
        if (!requestBytes) {
            error = {ErrorCode::BadArgument,
                     std::string(request.call) + ": the request is too long for one frame"};
            return std::nullopt;
        }
        // Each attempt gets the full budget, so with retry a silent phone can hold the call for
        // two of them.
        const milliseconds budget = request.allowance + wireTime(requestBytes->size()) +
                                    wireTime(worstCaseFrameBytes(request.maxReplyPayload));
        const Clock::time_point deadline = Clock::now() + budget;
        startExchange();
        Awaited got;
        if (send(frame, deadline, got))
            got = await(frame.seq, request.command, deadline);
        switch (got.outcome) {
        case Outcome::Reply:
            return got.frame;
        case Outcome::Nak:
            error = refused(request.call, got.frame);
            return std::nullopt;
        case Outcome::Cancelled:
            trace_.event(std::string(request.call) + ": cancelled");
            error = cancelled(request.call);
            return std::nullopt;
        case Outcome::HangUp:
            lineLost(request.call, got.errnum, error);
            return std::nullopt;
        case Outcome::Failed:
            error = {ErrorCode::IoError, std::string(request.call) + ": input/output error on " +
                                             printableText(path_) + ": " +
                                             std::strerror(got.errnum != 0 ? got.errnum : EIO)};
            device_.close();
            return std::nullopt;
        case Outcome::Timeout:
            trace_.event(std::string(request.call) + ": no reply within " +
                         std::to_string(budget.count()) + " ms");
            // Set on the first time-out as well, and not cleared when the retry succeeds: the
            // returned frame tells success, not error.
            error = {ErrorCode::Timeout,
                     std::string(request.call) + ": no reply from the phone on " +
                         printableText(path_) + " within " + std::to_string(budget.count()) +
                         " ms" +
                         (got.dropped > 0 ? " (" + std::to_string(got.dropped) +
                                                " bytes of garbage or broken frames dropped)"
                                          : std::string())};
            break;
        }
    }
    return std::nullopt;
}

bool PortSession::offerEntry(const char *call, zdkproto::Command command,
                             const std::vector<uint8_t> &payload, int32_t delay,
                             ErrorReport &error) {
    // A delay of 30 offers for 3 s; a negative one becomes 0, and 1000 becomes 600, which is 60 s.
    const int32_t units = std::clamp<int32_t>(delay, 0, MaxEntryDelay);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + units * EntryUnit;
    // A device that is gone is looked for again through the offering time (at
    // least one offer window): failing at once would let a caller that retries
    // at once, as the tool's worker does, spin a core while the phone is away.
    while (!ensureLine(call, error)) {
        if (!pause(OfferWindow)) {
            error = cancelled(call);
            return false;
        }
        // error still holds the last ensureLine() failure. With delay 0, end equals start, so one
        // failed open and one pause end the call.
        if (Clock::now() >= end)
            return false;
    }
    // All offers of one call share a sequence number, so a late acknowledgement
    // of an earlier offer still counts.
    const Frame frame{seq_++, zdkproto::code(command), payload};
    const auto wire = zdkproto::encodeFrame(frame);
    // A 2-byte reply payload counts as 5 bytes plus twice FrameOverhead. A frame that cannot be
    // encoded counts as 0 here, and send() then reports it.
    const milliseconds window =
        OfferWindow + wireTime(wire ? wire->size() : 0) + wireTime(worstCaseFrameBytes(2));
    // Once for all offers: discarding input between them would lose a late acknowledgement.
    startExchange();
    int offers = 0;
    // The clock is checked after an offer, so the last one runs its full window past end. With
    // delay 5 and a window of 120 ms, offers start at 0, 120, 240, 360 and 480 ms, and the call
    // ends near 600 ms.
    do {
        const Clock::time_point deadline = Clock::now() + window;
        Awaited got;
        ++offers;
        if (send(frame, deadline, got))
            got = await(frame.seq, command, deadline);
        switch (got.outcome) {
        case Outcome::Reply:
            return true;
        case Outcome::Nak:
            error = refused(call, got.frame);
            return false;
        case Outcome::Cancelled:
            trace_.event(std::string(call) + ": cancelled");
            error = cancelled(call);
            return false;
        case Outcome::HangUp:
            lineLost(call, got.errnum, error);
            return false;
        case Outcome::Failed:
            error = {ErrorCode::IoError, std::string(call) + ": input/output error on " +
                                             printableText(path_) + ": " +
                                             std::strerror(got.errnum != 0 ? got.errnum : EIO)};
            device_.close();
            return false;
        case Outcome::Timeout:
            break;
        }
    } while (Clock::now() < end);
    // Measured from the start of the call, so it includes time spent waiting for the device to
    // come back.
    const auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    trace_.event(std::string(call) + ": no acknowledgement after " + std::to_string(offers) +
                 " offers");
    error = {ErrorCode::Timeout, std::string(call) + ": the phone on " + printableText(path_) +
                                     " did not enter service mode (" + std::to_string(offers) +
                                     " offers in " + std::to_string(spent) + " ms)"};
    return false;
}

} // namespace zdk
