// Request frames in, reply frames out: payload checks, the phone's answers and
// the refusals, with the request's SEQ copied into every reply.
#include "emulator/request_handler.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "emulator/log.h"
#include "protocol/commands.h"

namespace emu {
namespace {

using zdkproto::Command;
using zdkproto::Frame;

// Keeps the request's command and sets the reply bit on it, which is also how answer() and feed()
// tell replies from requests.
Frame reply(const Frame &request, std::vector<uint8_t> payload = {}) {
    return Frame{request.seq, uint8_t(request.command | zdkproto::ReplyBit), std::move(payload)};
}

// The frame's own command is NakCode, so the refused command travels in the payload next to the
// reason.
Frame nak(const Frame &request, uint8_t reason) {
    return Frame{request.seq, zdkproto::NakCode, zdkproto::encodeNak({request.command, reason})};
}

Frame nak(const Frame &request, zdkproto::NakReason reason) {
    return nak(request, uint8_t(reason));
}

// Silent stays silent, a refusal becomes its NAK, an answer the given reply.
std::optional<Frame> settle(const Frame &request, Outcome outcome, Frame answered) {
    switch (outcome.kind) {
    case Outcome::Kind::Silent:
        return std::nullopt;
    case Outcome::Kind::Refused:
        return nak(request, nakReason(outcome.refusal));
    case Outcome::Kind::Answered:
        break;
    }
    return answered;
}

zdkproto::MobileIdentity identityOf(const MobileInformation &info) {
    zdkproto::MobileIdentity identity;
    identity.softwareVersion = info.MobileSWVersion;
    std::memcpy(identity.languageGroup.data(), info.LanguageGroup, identity.languageGroup.size());
    std::memcpy(identity.productName.data(), info.ProductName, identity.productName.size());
    return identity;
}

// Filled by position, so the order here has to match the fields of SensorReadings: middle, maximum
// and minimum battery voltage, then the three temperatures.
zdkproto::SensorReadings readingsOf(const SensorData &data) {
    return {data.VBattMiddle, data.VBattMax, data.VBattMin,
            data.BattTemp,    data.EnvTemp,  data.VCXOTemp};
}

// A byte that matches no entry command falls to the default, which lets answer() use this as its
// test for entry requests. The list has to agree with isServiceModeEntry(): a command known only
// here would be dropped by answers() while the phone is out of service mode.
std::optional<EntryKind> entryKind(uint8_t command) {
    switch (Command(command)) {
    case Command::EnterServiceMode:
        return EntryKind::ServiceMode;
    case Command::EnterBurnInMode:
        return EntryKind::BurnInMode;
    case Command::EnterZdkMode:
        return EntryKind::ZdkMode;
    default:
        return std::nullopt;
    }
}

} // namespace

uint8_t nakReason(Refusal refusal) {
    switch (refusal) {
    case Refusal::BadRequest:
        return uint8_t(zdkproto::NakReason::BadPayload);
    case Refusal::NoSuchBlock:
        return uint8_t(zdkproto::NakReason::NoSuchBlock);
    case Refusal::StorageFailure:
        return uint8_t(zdkproto::NakReason::StorageFailure);
    case Refusal::BlockTooLarge:
        return uint8_t(zdkproto::NakReason::BlockTooLarge);
    case Refusal::StorageFull:
        return uint8_t(zdkproto::NakReason::StorageFull);
    }
    // Reached only by a value outside the enum; each named refusal returns from the switch.
    return uint8_t(zdkproto::NakReason::StorageFailure);
}

RequestHandler::RequestHandler(PhoneCore &core, const FaultOptions &faults, uint64_t seed)
    : core_(core), faults_(faults), random_(seed) {}

// Clears the decoder only. The request counts, the drift time and a trigger not yet taken all
// survive, so a fault set for the third ping still counts pings from before the reset.
void RequestHandler::reset() {
    decoder_.reset();
}

// Reading the trigger clears it, so each one is reported once and a second call returns None. Call
// it after feed(), which is where triggers are set.
RequestHandler::Trigger RequestHandler::takeTrigger() {
    const Trigger fired = fired_;
    fired_ = Trigger::None;
    return fired;
}

// Decides between silence and some reply, before the command or payload is checked. Out of service
// mode only the entry commands get through; anything else, unknown commands included, gets no NAK
// either.
bool RequestHandler::answers(uint8_t command) const {
    if (faults_.silent || faults_.ignored.count(command) != 0)
        return false;
    return core_.inServiceMode() || zdkproto::isServiceModeEntry(command);
}

// Returns the time since the previous sensor request and moves the mark forward. The first call
// gives 0, and a time earlier than the mark gives 0 without moving it back, so no interval is
// counted twice: calls at 10, 12, 11 and 13 seconds return 0, 2, 0 and 1.
double RequestHandler::secondsSinceLastDrift(Clock::time_point now) {
    double seconds = 0.0;
    if (lastDrift_ && now > *lastDrift_)
        seconds = std::chrono::duration<double>(now - *lastDrift_).count();
    if (!lastDrift_ || now > *lastDrift_)
        lastDrift_ = now;
    return seconds;
}

std::optional<Frame> RequestHandler::answer(const Frame &request, Clock::time_point now) {
    const uint8_t command = request.command;
    // A frame with the reply bit is no request (our own reply echoed back, say);
    // answering it could start an endless exchange.
    if ((command & zdkproto::ReplyBit) != 0)
        return std::nullopt;
    if (!answers(command))
        return std::nullopt;
    // Comes after answers(), so an unknown command is refused in service mode but met with silence
    // outside it.
    if (!zdkproto::isKnownRequest(command))
        return nak(request, zdkproto::NakReason::UnknownCommand);

    const std::vector<uint8_t> &payload = request.payload;
    const auto noPayload = [&payload] { return payload.empty(); };
    // Built once up front, as nearly every branch below can return it.
    const Frame badPayload = nak(request, zdkproto::NakReason::BadPayload);

    if (const auto kind = entryKind(command)) {
        // Service mode carries a mode value that must be ServiceModeNormal, while the other two
        // entries must have no payload. A bad payload returns before core_.enter(), so it does not
        // use up one of the entries the core is set to ignore.
        if (Command(command) == Command::EnterServiceMode) {
            const auto mode = zdkproto::decodeServiceMode(payload);
            if (!mode || *mode != zdkproto::ServiceModeNormal)
                return badPayload;
        } else if (!noPayload()) {
            return badPayload;
        }
        // Remembered so that the log line appears only on the change into service mode, not when
        // an entry request is repeated inside it.
        const bool wasInServiceMode = core_.inServiceMode();
        const Outcome outcome = core_.enter(*kind);
        if (!wasInServiceMode && core_.inServiceMode())
            logInfo("in service mode (%s)", zdkproto::commandName(command));
        return settle(request, outcome, reply(request));
    }

    switch (Command(command)) {
    case Command::Ping:
        if (!noPayload())
            return badPayload;
        return settle(request, core_.ping(), reply(request));
    case Command::MobileOff: {
        if (!noPayload())
            return badPayload;
        const Outcome outcome = core_.mobileOff();
        if (outcome.kind == Outcome::Kind::Answered)
            logInfo("switched off: out of service mode");
        return settle(request, outcome, reply(request));
    }
    case Command::GetHardwareId: {
        if (!noPayload())
            return badPayload;
        // Initialised because the core leaves it untouched unless it answers, yet the reply is
        // encoded from it either way.
        int32_t id = 0;
        const Outcome outcome = core_.hardwareId(id);
        return settle(request, outcome, reply(request, zdkproto::encodeHardwareId(id)));
    }
    case Command::GetMobileInformation: {
        if (!noPayload())
            return badPayload;
        MobileInformation info{};
        const Outcome outcome = core_.mobileInfo(info);
        return settle(request, outcome,
                      reply(request, zdkproto::encodeMobileIdentity(identityOf(info))));
    }
    case Command::GetFlashSerial: {
        if (!noPayload())
            return badPayload;
        zdkproto::FlashSerial serial;
        const Outcome outcome = core_.flashSerial(serial.serial, serial.second);
        return settle(request, outcome, reply(request, zdkproto::encodeFlashSerial(serial)));
    }
    case Command::GetSensorData: {
        if (!noPayload())
            return badPayload;
        SensorData data{};
        // Evaluated only once the payload has passed, so a malformed request does not move the
        // drift time and its interval goes to the next good one.
        const Outcome outcome = core_.sensors(data, secondsSinceLastDrift(now));
        return settle(request, outcome,
                      reply(request, zdkproto::encodeSensorReadings(readingsOf(data))));
    }
    case Command::EeliteBlockInfo: {
        const auto id = zdkproto::decodeBlockId(payload);
        if (!id)
            return badPayload;
        int32_t size = 0, version = 0;
        const Outcome outcome = core_.blockInfo(*id, size, version);
        return settle(
            request, outcome,
            reply(request, zdkproto::encodeBlockInfo({uint16_t(size), uint16_t(version)})));
    }
    case Command::EeliteBlockRead: {
        const auto id = zdkproto::decodeBlockId(payload);
        if (!id)
            return badPayload;
        EeliteBlock block;
        const Outcome outcome = core_.readBlock(*id, block);
        // Leaves early because the block is filled only on an answer; there is nothing to encode
        // after a refusal, and settle() discards the plain reply.
        if (outcome.kind != Outcome::Kind::Answered)
            return settle(request, outcome, reply(request));
        const auto content =
            zdkproto::encodeBlockContent({uint16_t(block.version), std::move(block.data)});
        // Only a misreported size (--block-size) can outgrow a frame.
        if (!content)
            return nak(request, zdkproto::NakReason::BlockTooLarge);
        return reply(request, *content);
    }
    case Command::EeliteBlockErase: {
        const auto id = zdkproto::decodeBlockId(payload);
        if (!id)
            return badPayload;
        return settle(request, core_.eraseBlock(*id), reply(request));
    }
    case Command::EeliteBlockWrite: {
        auto write = zdkproto::decodeBlockWrite(payload);
        if (!write)
            return badPayload;
        // The data is moved out of the decoded request, so write->data must not be used after this
        // call. Range and size limits are left to the core, whose refusal settle() turns into a
        // NAK.
        const Outcome outcome =
            core_.writeBlock(write->blockId, EeliteBlock{write->version, std::move(write->data)});
        return settle(request, outcome, reply(request));
    }
    // Catches a command that isKnownRequest() accepts but that has no case here, so it is refused
    // instead of going unanswered.
    default:
        break;
    }
    return nak(request, zdkproto::NakReason::UnknownCommand);
}

// Takes whatever bytes have arrived and handles each complete frame in order, so one call may
// return no reply, one or several. A fault trigger is not part of the result; the caller fetches
// it with takeTrigger().
std::vector<RequestHandler::Reply> RequestHandler::feed(const uint8_t *data, std::size_t size,
                                                        Clock::time_point now) {
    std::vector<Reply> replies;
    decoder_.feed(data, size);
    while (auto request = decoder_.next()) {
        logDetail("rx %s", zdkproto::describeFrame(*request).c_str());
        if ((request->command & zdkproto::ReplyBit) == 0) {
            // Counted per command and before answer() runs, so requests that are ignored, refused
            // or sent outside service mode count too. The comparison below is for equality, so a
            // trigger set to 3 lets two requests pass, fires on the third and does not fire again
            // on the fourth.
            const int count = ++requestCounts_[request->command];
            const auto hits = [&](const std::optional<RequestTrigger> &trigger) {
                return trigger && trigger->command == request->command && trigger->count == count;
            };
            if (hits(faults_.dieOn) || hits(faults_.unplugOn)) {
                // If both faults name the same request, dying wins over unplugging.
                fired_ = hits(faults_.dieOn) ? Trigger::Die : Trigger::Unplug;
                logInfo("request %d of %s: %s instead of answering", count,
                        zdkproto::commandName(request->command),
                        fired_ == Trigger::Die ? "dying" : "unplugging");
                // Drops the frames still waiting behind this one, since a phone that is gone
                // handles nothing more. Replies to earlier frames of the same call are still
                // returned.
                decoder_.reset();
                break;
            }
            if (hits(faults_.holdOn)) {
                logInfo("request %d of %s: held, neither carried out nor answered", count,
                        zdkproto::commandName(request->command));
                // Skips just this request; later ones, even in the same chunk, are handled as
                // usual. As answer() is not called, the phone's state stays unchanged.
                continue;
            }
        }
        const auto requestWire = zdkproto::encodeFrame(*request);
        const std::optional<Frame> answered = answer(*request, now);
        if (!answered) {
            logDetail("no answer to %s", zdkproto::commandName(request->command));
            continue;
        }
        if (answered->command == zdkproto::NakCode)
            logInfo("refused %s", zdkproto::describeFrame(*answered).c_str());
        else
            logDetail("tx %s", zdkproto::describeFrame(*answered).c_str());
        Reply out;
        // The random bytes go in front of the frame, so the receiver has to find the frame's start
        // behind them. Each reply gets its own set.
        for (int i = 0; i < faults_.garbageBytes; ++i)
            out.bytes.push_back(uint8_t(random_()));
        const auto wire = zdkproto::encodeFrame(*answered);
        if (wire)
            out.bytes.insert(out.bytes.end(), wire->begin(), wire->end());
        // The length of the request encoded again as a single frame, not the size of the chunk
        // passed in, which may hold several frames or stray bytes. It is 0 if the encoding fails.
        out.requestBytes = requestWire ? requestWire->size() : 0;
        replies.push_back(std::move(out));
    }
    // Taking the count also happens when no frame was complete, so stray bytes are logged even if
    // this call returns no replies.
    if (const uint64_t dropped = decoder_.takeDroppedBytes())
        logInfo("dropped %llu byte(s) that were not a good frame", (unsigned long long)dropped);
    return replies;
}

} // namespace emu
