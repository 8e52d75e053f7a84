// Reads the folders udev and the kernel keep (dev/serial/by-id, dev, the tty
// class in sysfs); a folder that cannot be read simply adds no device.
#include "zdk/port_discovery.h"

#include "link/device_holders.h"
#include "zdk/own_terminal.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

namespace zdk {

namespace fs = std::filesystem;

namespace {

// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> folderNames(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// n of "<stem><n>" with n all digits; nullopt for any other name.
std::optional<unsigned long> numberAfter(const std::string &name, const std::string &stem) {
    if (name.size() <= stem.size() || name.size() > stem.size() + 9 ||
        name.compare(0, stem.size(), stem) != 0)
        return std::nullopt;
    unsigned long n = 0;
    for (std::size_t i = stem.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    return n;
}

// The names "<stem><n>" of a folder, by number.
std::vector<std::string> numbered(const std::vector<std::string> &names, const std::string &stem) {
    std::vector<std::pair<unsigned long, std::string>> found;
    for (const std::string &name : names)
        if (const auto n = numberAfter(name, stem))
            found.emplace_back(*n, name);
    std::sort(found.begin(), found.end());
    std::vector<std::string> result;
    for (auto &entry : found)
        result.push_back(std::move(entry.second));
    return result;
}

// The 8250 driver lists every port it could have; "type" 0 (PORT_UNKNOWN)
// means that no UART answered at that address.
bool hasUart(const std::string &typeFile) {
    std::ifstream in(typeFile);
    long type = 0;
    return static_cast<bool>(in >> type) && type != 0;
}

std::string canonicalOf(const std::string &path) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    return error ? std::string() : real.string();
}

} // namespace

std::vector<std::string> discoverSerialDevices(const std::string &root) {
    const std::string prefix = rootPrefix(root);
    const std::string dev = prefix + "/dev";
    std::vector<std::string> devices;
    std::set<std::string> reached; // canonical paths already listed

    const auto take = [&](const std::string &path) {
        const std::string real = canonicalOf(path);
        if (real.empty() || !reached.insert(real).second)
            return;
        devices.push_back(path);
    };

    const std::string byId = dev + "/serial/by-id";
    for (const std::string &name : folderNames(byId))
        take(byId + "/" + name);

    const std::vector<std::string> devNames = folderNames(dev);
    for (const char *stem : {"ttyUSB", "ttyACM"})
        for (const std::string &name : numbered(devNames, stem))
            take(dev + "/" + name);
    for (const std::string &name : numbered(devNames, "ttyS"))
        if (hasUart(prefix + "/sys/class/tty/" + name + "/type"))
            take(dev + "/" + name);

    // A port that the kernel or another program uses is no port for a phone:
    // numbering it would send the tool onto a login prompt.
    const std::vector<std::vector<vst::DeviceHolder>> holders = vst::deviceHolders(root, devices);
    std::vector<std::string> usable;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (holders[i].empty() && !ownTerminal(root, devices[i]))
            usable.push_back(devices[i]);
    return usable;
}

} // namespace zdk
