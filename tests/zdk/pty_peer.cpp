// The peer thread owns one pseudo-terminal master; hanging up stops the thread
// and closes every descriptor of that terminal, the way an emulator that is
// killed (or an adapter that is pulled) leaves the line.
#include "tests/zdk/pty_peer.h"

#include "protocol/frame_decoder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace zdktest {

using namespace zdkproto;

// The phone a test starts with. Block 67 holds 20 bytes counting up from 0x10, so the last one is
// 0x10 + 19 = 0x23.
PhoneState::PhoneState() {
    identity.softwareVersion = 42;
    std::snprintf(identity.languageGroup.data(), identity.languageGroup.size(), "%s", "EU-West");
    std::snprintf(identity.productName.data(), identity.productName.size(), "%s", "Talpa T120");
    BlockContent block;
    block.version = 3;
    for (uint8_t i = 0; i < 20; ++i)
        block.data.push_back(static_cast<uint8_t>(0x10 + i));
    blocks[67] = block;
}

namespace {

void closeFd(std::atomic<int> &fd) {
    // The exchange takes the number out in one step, so if the serving thread and the owner both
    // get here, one closes the descriptor and the other sees -1.
    const int old = fd.exchange(-1);
    if (old >= 0)
        ::close(old);
}

// Replaces link at once through a temporary name, so it is never missing.
bool pointLink(const std::string &link, const std::string &target) {
    // symlink() fails on a name that exists, so a temporary link left by an interrupted run has to
    // go first.
    const std::string temp = link + ".new";
    ::unlink(temp.c_str());
    return ::symlink(target.c_str(), temp.c_str()) == 0 &&
           ::rename(temp.c_str(), link.c_str()) == 0;
}

} // namespace

PtyPeer::PtyPeer(std::string linkPath) : linkPath_(std::move(linkPath)) {}

// The thread must be joined before the members it uses are destroyed. Only here is the link
// removed; a plain hang-up leaves it dangling.
PtyPeer::~PtyPeer() {
    hangUp();
    ::unlink(linkPath_.c_str());
}

// Works on a peer that is already plugged in, which is hung up first. The descriptors stay in
// locals until every step that can fail has passed.
bool PtyPeer::plugIn(std::string &error) {
    hangUp();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        if (master >= 0)
            ::close(master);
        return false;
    }
    const char *name = ::ptsname(master);
    const std::string slave = name != nullptr ? name : "";
    // The peer keeps a slave descriptor of its own, so the terminal stays in use, with the raw
    // setting made below, while the library opens and closes its side.
    const int hold = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hold < 0) {
        error = "open " + slave + ": " + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Raw mode passes frame bytes through unchanged. With the default setting the terminal would
    // echo replies back to the peer and translate or act on control bytes.
    termios tio{};
    ::tcgetattr(hold, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(hold, TCSANOW, &tio);
    // The link moves only once the terminal is raw, so whoever opens it by that path finds it
    // ready.
    if (!pointLink(linkPath_, slave)) {
        error = "link " + linkPath_ + ": " + std::strerror(errno);
        ::close(hold);
        ::close(master);
        return false;
    }
    // serve() polls without a timeout; a byte in this pipe is what gets it out of an idle wait.
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(hold);
        ::close(master);
        return false;
    }
    // Set before the thread starts, because a hang-up on the very first request already closes
    // both descriptors through these members.
    master_ = master;
    slaveHold_ = hold;
    slavePath_ = slave;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A new connection starts out of service mode with no offers counted. Behaviour, refusals,
        // overrides, blocks and the recorded frames carry over from before.
        state_.inServiceMode = false;
        offers_ = 0;
    }
    thread_ = std::thread(&PtyPeer::serve, this, master, wake_[0]);
    return true;
}

void PtyPeer::stopThread() {
    // A thread that ended by itself is still joinable and is joined here. The stop byte is
    // harmless then, as both pipe ends stay open until after the join.
    if (thread_.joinable()) {
        const char stop = 'x';
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int &fd : wake_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void PtyPeer::hangUp() {
    // The thread goes first, since it polls and reads the master by number; a number closed under
    // it could be reused for another file.
    stopThread();
    retireLink();
    closeFd(slaveHold_);
    closeFd(master_);
}

void PtyPeer::retireLink() {
    // Before the terminal is freed: the kernel gives its number to the next
    // terminal opened, often another test's phone, and a link left at it would
    // lead the library there. Dangling beside itself, it leads nowhere.
    std::lock_guard<std::mutex> lock(linkMutex_);
    // An empty path means never plugged in or already retired, which makes a second call do
    // nothing.
    if (slavePath_.empty())
        return;
    char target[256];
    const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    // The link is moved only if it still leads to this terminal; one that has since been pointed
    // elsewhere is left alone. readlink() adds no NUL, hence the explicit length.
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == slavePath_)
        pointLink(linkPath_, linkPath_ + ".gone");
    slavePath_.clear();
}

void PtyPeer::setBehaviour(Behaviour b) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_ = b;
    // Dropping the held reply lets LateFirst begin again with the next request, even when it was
    // the behaviour before.
    lateReply_.clear();
    lateHeld_ = false;
}

std::string PtyPeer::terminalPath() const {
    std::lock_guard<std::mutex> lock(linkMutex_);
    return slavePath_;
}
void PtyPeer::stayQuietFor(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    quiet_ = n;
}
void PtyPeer::enterServiceModeAfter(int offers) {
    std::lock_guard<std::mutex> lock(mutex_);
    entryAfter_ = offers;
    // Counting starts over: with offers = 3 the next two entries get silence and the third is
    // acknowledged.
    offers_ = 0;
}
void PtyPeer::requireServiceMode(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    requireServiceMode_ = on;
}
void PtyPeer::refuse(Command command, NakReason reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusals_[code(command)] = static_cast<uint8_t>(reason);
}
void PtyPeer::overrideReply(Command command, std::vector<uint8_t> payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_[code(command)] = std::move(payload);
}
void PtyPeer::paceAt(int baud) {
    std::lock_guard<std::mutex> lock(mutex_);
    paceBaud_ = baud;
}
PhoneState PtyPeer::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}
void PtyPeer::setState(const PhoneState &state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
}
std::vector<Frame> PtyPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}
std::vector<Frame> PtyPeer::replies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
}
int PtyPeer::count(Command command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Frame &f : requests_)
        n += f.command == code(command) ? 1 : 0;
    return n;
}

int PtyPeer::lineBaud() const {
    termios tio{};
    const int master = master_.load();
    if (master < 0 || ::tcgetattr(master, &tio) != 0)
        return 0;
    // cfgetospeed() returns a speed constant, not a number of bauds, so it is mapped by hand; a
    // speed not listed gives 0 as well.
    switch (::cfgetospeed(&tio)) {
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

// Runs on the serving thread and returns the pieces to write, in order; an empty list means
// silence. The mutex is held throughout, so a setter takes effect between requests, never halfway
// through one.
std::vector<std::vector<uint8_t>> PtyPeer::answer(const Frame &request, bool &hangUp) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any decision to stay silent, so requests() and count() include requests that
    // got no answer.
    requests_.push_back(request);
    if (behaviour_ == Behaviour::HangUpOnRequest) {
        hangUp = true;
        return {};
    }
    if (behaviour_ == Behaviour::Silent)
        return {};
    if (quiet_ > 0) {
        --quiet_;
        return {};
    }
    const uint8_t c = request.command;
    // Starts as a plain acknowledgement with the request's number and no payload; the branches
    // below fill it in or turn it into a refusal.
    Frame reply{request.seq, static_cast<uint8_t>(c | ReplyBit), {}};
    const auto nak = [&](NakReason reason) {
        reply.command = NakCode;
        reply.payload = encodeNak({c, static_cast<uint8_t>(reason)});
    };
    if (isServiceModeEntry(c)) {
        // Service-mode entries are handled before refusals, so refuse() has no effect on them.
        // With the default of 1 the first offer passes, as 1 < 1 is false.
        if (++offers_ < entryAfter_)
            return {};
        if (c == code(Command::EnterServiceMode) &&
            decodeServiceMode(request.payload) != ServiceModeNormal)
            nak(NakReason::BadPayload);
        else
            state_.inServiceMode = true;
    } else if (requireServiceMode_ && !state_.inServiceMode) {
        return {};
    } else if (refusals_.count(c) != 0) {
        reply.command = NakCode;
        reply.payload = encodeNak({c, refusals_[c]});
    } else {
        switch (static_cast<Command>(c)) {
        case Command::Ping:
            break;
        case Command::MobileOff:
            // offers_ is kept, so once the threshold has been reached the next entry is
            // acknowledged at once.
            state_.inServiceMode = false;
            break;
        case Command::GetHardwareId:
            reply.payload = encodeHardwareId(state_.hardwareId);
            break;
        case Command::GetMobileInformation:
            reply.payload = encodeMobileIdentity(state_.identity);
            break;
        case Command::GetFlashSerial:
            reply.payload = encodeFlashSerial(state_.flash);
            break;
        case Command::GetSensorData:
            reply.payload = encodeSensorReadings(state_.sensors);
            break;
        case Command::EeliteBlockInfo:
        case Command::EeliteBlockRead:
        case Command::EeliteBlockErase: {
            const auto id = decodeBlockId(request.payload);
            // An undecodable id also ends up as end(), so it has to be told apart first, or it
            // would be reported as a missing block. Erasing overwrites the data with 0xFF but
            // keeps length and version: block 67 still reports 20 bytes and version 3.
            const auto it = id ? state_.blocks.find(*id) : state_.blocks.end();
            if (!id)
                nak(NakReason::BadPayload);
            else if (it == state_.blocks.end())
                nak(NakReason::NoSuchBlock);
            else if (c == code(Command::EeliteBlockInfo))
                reply.payload = encodeBlockInfo(
                    {static_cast<uint16_t>(it->second.data.size()), it->second.version});
            else if (c == code(Command::EeliteBlockRead))
                reply.payload = *encodeBlockContent(it->second);
            else
                std::fill(it->second.data.begin(), it->second.data.end(), 0xFF);
            break;
        }
        case Command::EeliteBlockWrite: {
            // A write creates the block or replaces it whole, so its length may change.
            const auto write = decodeBlockWrite(request.payload);
            if (!write)
                nak(NakReason::BadPayload);
            else
                state_.blocks[write->blockId] = BlockContent{write->version, write->data};
            break;
        }
        default:
            nak(NakReason::UnknownCommand);
        }
    }
    // Applied after the command has run, so its effect on the state stands and only the payload
    // differs. A refusal keeps its own payload.
    if (overrides_.count(c) != 0 && reply.command != NakCode)
        reply.payload = overrides_[c];
    // Holds the intended reply only: extra pieces sent before it are not recorded, while a reply
    // held back by LateFirst is.
    replies_.push_back(reply);
    const std::vector<uint8_t> wire = *encodeFrame(reply);
    std::vector<std::vector<uint8_t>> out;
    switch (behaviour_) {
    case Behaviour::GarbageFirst:
        // Noise with a false start that claims a long frame, then the reply.
        out.push_back({0x00, 0x13, 0x7E, 0x40, 0x99, 0x7D, 0x7D, 0xA5});
        break;
    case Behaviour::TruncatedFirst:
        out.push_back(std::vector<uint8_t>(wire.begin(), wire.begin() + 4));
        break;
    case Behaviour::StaleFirst: {
        // Other values too, so that a stale reply taken for the answer shows.
        Frame stale = reply;
        // The cast wraps the number, so a reply to request 0 gets a stale one numbered 255.
        stale.seq = static_cast<uint8_t>(reply.seq - 1);
        for (uint8_t &byte : stale.payload)
            byte ^= 0x5A;
        out.push_back(*encodeFrame(stale));
        break;
    }
    case Behaviour::ForeignNakFirst: {
        // The refusal must name a command other than the one asked, so a Ping gets one for
        // GetSensorData.
        const uint8_t other =
            c == code(Command::Ping) ? code(Command::GetSensorData) : code(Command::Ping);
        const Frame foreign{request.seq, NakCode,
                            encodeNak({other, static_cast<uint8_t>(NakReason::StorageFailure)})};
        out.push_back(*encodeFrame(foreign));
        break;
    }
    case Behaviour::LateFirst:
        // The first request gets nothing, the second gets the held reply and then its own, and
        // later ones just their own. The held frame keeps the first request's number.
        if (!lateHeld_) {
            // Held back, and with other values, so that taking it later shows.
            lateHeld_ = true;
            Frame late = reply;
            for (uint8_t &byte : late.payload)
                byte ^= 0x5A;
            lateReply_ = *encodeFrame(late);
            return out;
        }
        if (!lateReply_.empty())
            out.push_back(std::exchange(lateReply_, {}));
        break;
    default:
        break;
    }
    out.push_back(wire);
    return out;
}

void PtyPeer::serve(int masterFd, int wakeFd) {
    // Lives across reads, so a request that arrives in several parts is still put together.
    FrameDecoder decoder;
    uint8_t buffer[512];
    for (;;) {
        pollfd fds[2] = {{masterFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the master, so a stop request wins over input that is waiting.
        if (fds[1].revents != 0)
            return;
        const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
        if (n <= 0) {
            // No reader on the library's side yet (EIO): wait, do not spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        decoder.feed(buffer, static_cast<std::size_t>(n));
        // One read may bring several requests; all are answered before the wake pipe is looked at
        // again.
        while (auto request = decoder.next()) {
            bool hangUp = false;
            const auto chunks = answer(*request, hangUp);
            if (hangUp) {
                // Closing the master from its own thread: the owner's hangUp()
                // then only joins and finds nothing left to close but the hold.
                retireLink();
                closeFd(slaveHold_);
                closeFd(master_);
                return;
            }
            int pace = 0;
            {
                // Copied under the lock so that the sleeps and writes below run without it and the
                // test's calls are not held up.
                std::lock_guard<std::mutex> lock(mutex_);
                pace = paceBaud_;
            }
            std::size_t bytes = 0;
            for (const auto &c : chunks)
                bytes += c.size();
            if (pace > 0 && !chunks.empty()) {
                const auto wire = encodeFrame(*request);
                const std::size_t total = bytes + (wire ? wire->size() : 0);
                // Ten bits a byte on the line, with start and stop bit: 24 bytes at 9600 baud take
                // 24 * 10 * 1000000 / 9600 = 25000 microseconds.
                std::this_thread::sleep_for(std::chrono::microseconds(total * 10 * 1000000 / pace));
            }
            for (const auto &chunk : chunks) {
                [[maybe_unused]] const ssize_t w = ::write(masterFd, chunk.data(), chunk.size());
                // The pause lets the library read the pieces separately instead of in one go; a
                // lone reply is not delayed.
                if (chunks.size() > 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
}

} // namespace zdktest
