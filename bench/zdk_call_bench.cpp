// Call times of the stand-in library at 57600 baud over a pseudo-terminal,
// against a phone that paces its replies like a real line (10 bits a byte).
// Each benchmark reports the wire time of the bytes of one exchange and the
// frame bytes against the payload bytes they carry.
#include "protocol/frame.h"
#include "tests/zdk/pty_peer.h"
#include "zdk/entry_points.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The opening speed, the peer's pacing and the wire time formula all use this one value, so they
// cannot drift apart.
constexpr int Baud = 57600;

// The phone's peer and the open port. The constructor gives up at the first step that fails and
// leaves handle at -1, which runCall turns into a skipped benchmark. The environment variables and
// the peer come before WComOpen, so the port pattern and the device are in place when port 0 is
// opened.
struct Line {
    std::string dir;
    std::unique_ptr<zdktest::PtyPeer> peer;
    int32_t handle = -1;

    Line() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zdk-bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        dir = pattern;
        ::setenv("ZDK95EG_PORTS", (dir + "/tty%d").c_str(), 1);
        ::setenv("ZDK95EG_LOCKDIR", dir.c_str(), 1);
        peer = std::make_unique<zdktest::PtyPeer>(dir + "/tty0");
        std::string error;
        if (!peer->plugIn(error)) {
            std::fprintf(stderr, "pty: %s\n", error.c_str());
            return;
        }
        peer->paceAt(Baud);
        handle = WComOpen(0, Baud);
    }
    // The port is closed while its peer still exists, and the folder goes last because the tty
    // name lies in it.
    ~Line() {
        if (handle > 0)
            WComClose(handle);
        peer.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Line &line() {
    // Built on the first call and shared by the benchmarks, so the cost of opening falls outside
    // the timed loops.
    static Line l;
    return l;
}

// Wire and payload bytes of the last exchange the phone saw.
void reportExchange(benchmark::State &state) {
    const auto requests = line().peer->requests();
    const auto replies = line().peer->replies();
    if (requests.empty() || replies.empty())
        return;
    const auto &req = requests.back();
    const auto &rep = replies.back();
    // The frames are encoded again only to count their bytes.
    const double frameBytes = static_cast<double>(zdkproto::encodeFrame(req)->size() +
                                                  zdkproto::encodeFrame(rep)->size());
    const double payloadBytes = static_cast<double>(req.payload.size() + rep.payload.size());
    state.counters["frame_bytes"] = frameBytes;
    state.counters["payload_bytes"] = payloadBytes;
    // Ten bits a byte make 5760 bytes a second at 57600 baud: 72 frame bytes give 72 * 10 * 1000 /
    // 57600 = 12.5 ms.
    state.counters["wire_ms"] = frameBytes * 10.0 * 1000.0 / Baud;
}

void runCall(benchmark::State &state, const std::function<int32_t(int32_t)> &call) {
    Line &l = line();
    // This check also protects reportExchange, which uses the peer unchecked: a handle above 0
    // means the constructor got past creating it.
    if (l.handle <= 0) {
        state.SkipWithError("no line to the phone");
        return;
    }
    for (auto _ : state) {
        // Anything but 1 ends the run without counters, so a failed exchange is not reported as a
        // measurement.
        if (call(l.handle) != 1) {
            state.SkipWithError("call failed");
            return;
        }
    }
    reportExchange(state);
}

void BM_Ping(benchmark::State &state) {
    runCall(state, [](int32_t h) { return WPingMobile(h); });
}

void BM_SensorRead(benchmark::State &state) {
    runCall(state, [](int32_t h) {
        SensorData data{};
        return WGetSensorData(h, &data);
    });
}

void BM_BlockRead(benchmark::State &state) {
    runCall(state, [](int32_t h) {
        // The size passed in matches the 20-byte buffer below.
        int32_t size = 20, version = 0;
        uint8_t block[20];
        return WReadEeliteBlock(h, 67, &size, &version, block);
    });
}

void BM_BlockWrite(benchmark::State &state) {
    runCall(state, [](int32_t h) {
        uint8_t block[20];
        // Distinct byte values from 0 to 19 * 13 = 247, so the cast loses nothing.
        for (int i = 0; i < 20; ++i)
            block[i] = static_cast<uint8_t>(i * 13);
        return WWriteEeliteBlock(h, 67, 20, 1, block);
    });
}

} // namespace

// Real time, because a call mostly waits for the paced line, and CPU time would leave that wait
// out.
BENCHMARK(BM_Ping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SensorRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
