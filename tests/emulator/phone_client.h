// A tiny library side for tests: opens the emulator's terminal like the real
// library does (raw, 8N1, a chosen speed), sends frames built with the shared
// framing and decodes what comes back.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "protocol/commands.h"
#include "protocol/frame_decoder.h"

namespace emutest {

class PhoneClient {
  public:
    PhoneClient() = default;
    ~PhoneClient();
    PhoneClient(const PhoneClient &) = delete;
    PhoneClient &operator=(const PhoneClient &) = delete;

    // Opens path (the link or the terminal itself). Returns an error text, empty on success.
    std::string open(const std::string &path, speed_t speed = B57600);
    // Sets the line speed again, as the library's WComConfigure does.
    bool setSpeed(speed_t speed);
    void close();

    bool send(const zdkproto::Frame &frame);
    bool sendRaw(const std::vector<uint8_t> &bytes);

    enum class Result { Frame, Timeout, HangUp };
    // The next decoded frame, or why there is none.
    Result receive(zdkproto::Frame &frame, std::chrono::milliseconds timeout = Guard);
    std::optional<zdkproto::Frame> receive(std::chrono::milliseconds timeout = Guard);
    // Sends one request and returns the next frame that arrives.
    std::optional<zdkproto::Frame> call(const zdkproto::Frame &request,
                                        std::chrono::milliseconds timeout = Guard);
    // True once the other side has closed the line.
    bool waitForHangUp(std::chrono::milliseconds timeout = Guard);

    const zdkproto::FrameDecoder &decoder() const { return decoder_; }

  private:
    int fd_ = -1;
    zdkproto::FrameDecoder decoder_;
};

zdkproto::Frame request(zdkproto::Command command, uint8_t seq, std::vector<uint8_t> payload = {});

} // namespace emutest
