// The request triggers of the fault options: command names as the wire
// protocol's own, so that a new command needs no second table here.
#include "emulator/faults.h"

#include <cctype>

#include "emulator/options.h"
#include "protocol/commands.h"

namespace emu {
namespace {

std::string triggerName(uint8_t command) {
    std::string name = zdkproto::commandName(command);
    for (char &c : name)
        c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

std::optional<RequestTrigger> parseRequestTrigger(const std::string &text) {
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    RequestTrigger trigger;
    if (colon != std::string::npos) {
        const std::string countText = text.substr(colon + 1);
        // Plain decimal only: "ping:0x2" reads as a typo, not as 2.
        if (countText.empty() || countText.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const auto count = parseInteger(countText);
        if (!count || *count < 1 || *count > 1000000000)
            return std::nullopt;
        trigger.count = int(*count);
    }
    for (int code = 0; code < zdkproto::ReplyBit; ++code) {
        if (zdkproto::isKnownRequest(uint8_t(code)) && triggerName(uint8_t(code)) == name) {
            trigger.command = uint8_t(code);
            return trigger;
        }
    }
    return std::nullopt;
}

std::string requestTriggerNames() {
    std::string names;
    for (int code = 0; code < zdkproto::ReplyBit; ++code) {
        if (!zdkproto::isKnownRequest(uint8_t(code)))
            continue;
        if (!names.empty())
            names += ", ";
        names += triggerName(uint8_t(code));
    }
    return names;
}

} // namespace emu
