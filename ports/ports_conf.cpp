// Writing the user's ports.conf for a port chosen in the window.
#include "ports/ports_conf.h"

#include "link/outside_text.h"
#include "link/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vostrel {

namespace {

// A variable that is unset, empty or relative gives an empty string, so callers have one test for
// "no usable folder" and never build a path that depends on the working directory.
std::string absoluteVariable(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// The root becomes an empty string because callers append a part that begins with a slash:
// "/home/u//" gives "/home/u", and "/" gives "", so that "/.config" follows without a doubled
// slash.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path == "/" ? "" : path;
}

// The whole file, or why it cannot be read; nothing at all for a missing one.
struct ReadText {
    bool exists = false;
    std::string text;
    std::string why;
};
// Callers must look at why first: after a failure partway, exists is already true and text holds
// only what was read until then.
ReadText readWhole(const std::string &path) {
    ReadText read;
    const vst::OpenedFile file = vst::openFileForReading(path);
    if (!file.ok()) {
        // ENOTDIR, where a part of the path is not a folder, counts as a missing file just like
        // ENOENT; other failures are reported.
        if (file.errnum != ENOENT && file.errnum != ENOTDIR)
            read.why = file.reason;
        return read;
    }
    read.exists = true;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.fd.get(), buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read.why = std::strerror(errno);
            return read;
        }
        if (got == 0)
            return read;
        read.text.append(buffer, static_cast<std::size_t>(got));
        // A ports.conf is a few lines; the library refuses more than 64 KiB.
        if (read.text.size() > 64 * 1024) {
            // Exactly 65536 bytes still pass. The test follows each append, so the text grows past
            // the limit by one buffer at most.
            read.why = "it is larger than 64 KiB";
            return read;
        }
    }
}

// Makes the folder if needed, then replaces the file through QSaveFile, which writes to a
// temporary file and renames it on commit. A failure before that leaves the earlier file at path
// whole. why is set only when the result is false.
bool writeWhole(const std::string &path, const std::string &text, std::string &why) {
    const QString name = QFile::decodeName(path.c_str());
    if (!QDir().mkpath(QFileInfo(name).absolutePath())) {
        why = "its folder " + vst::escapedText(QFileInfo(name).absolutePath().toStdString()) +
              " cannot be made";
        return false;
    }
    QSaveFile file(name);
    // Cleared so that an error left by an earlier call is not reported as this one's; when it is
    // still 0 after a failure, Qt's own text is used.
    errno = 0;
    // The order matters: commit is reached only when the file opened and every byte was accepted,
    // so a short write never replaces the old file.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        why = errno != 0 ? std::strerror(errno) : file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> userPortsConfPath() {
    std::string config = withoutTrailingSlashes(absoluteVariable("XDG_CONFIG_HOME"));
    if (config.empty()) {
        const std::string home = absoluteVariable("HOME");
        // Tested before the slashes are stripped, so a HOME of "/" still counts and gives
        // "/.config/zdk95eg/ports.conf".
        if (home.empty())
            return std::nullopt;
        config = withoutTrailingSlashes(home) + "/.config";
    }
    return config + "/zdk95eg/ports.conf";
}

// Tells why device cannot stand as a line of ports.conf, or nothing when it can. The chosen device
// and the ones kept before it both pass through here.
std::optional<std::string> portsConfEntryFault(const std::string &device) {
    if (device.empty())
        return std::string("the device path is empty");
    if (device[0] != '/')
        return "the device path " + vst::escapedText(device) + " is not absolute";
    for (const char c : device) {
        if (c == '%')
            return "the device path " + vst::escapedText(device) +
                   " holds a '%', which ports.conf reads as a pattern";
        if (c == '\n' || c == '\r' || c == '\0')
            return "the device path " + vst::escapedText(device) + " holds a line break";
    }
    // The kept lines put blanks and a comment after the path, so a blank at its end could not be
    // told from that gap.
    if (device.back() == ' ' || device.back() == '\t')
        return "the device path " + vst::escapedText(device) + " ends in a blank";
    // Starts at 1 because the first character is known to be a slash, and each step looks one
    // back. "/dev/a#1" passes, "/dev/a #1" does not.
    for (std::size_t i = 1; i < device.size(); ++i)
        if (device[i] == '#' && (device[i - 1] == ' ' || device[i - 1] == '\t'))
            return "the device path " + vst::escapedText(device) +
                   " holds \" #\", where ports.conf begins a comment";
    return std::nullopt;
}

// A device's place among the lines gives its port number, so the ports below comNumber must be
// written out too. For comNumber 3 the text has the devices reachedNow gives for 1 and 2, then the
// chosen one. Ports above comNumber get no line.
PortsConfText portsConfForChoice(int comNumber, const std::string &device,
                                 const std::function<std::optional<std::string>(int)> &reachedNow) {
    PortsConfText result;
    if (comNumber < 1 || comNumber > MostChosenPort) {
        result.why = "ComNumber=" + std::to_string(comNumber) +
                     " names no port ports.conf can list (1 to " + std::to_string(MostChosenPort) +
                     ")";
        return result;
    }
    if (const std::optional<std::string> fault = portsConfEntryFault(device)) {
        result.why = *fault;
        return result;
    }
    std::string text = "# Written by Vostrel Sensors Tool (Phone > Port...): port " +
                       std::to_string(comNumber) +
                       " is the device chosen there.\n"
                       "# The file this one replaced, if any, is kept as ports.conf.old.\n";
    // For comNumber 1 this loop does not run, so reachedNow is not needed; that is why the message
    // below advises ComNumber=1.
    for (int port = 1; port < comNumber; ++port) {
        const std::optional<std::string> now = reachedNow ? reachedNow(port) : std::nullopt;
        // A device reached now may still be one that ports.conf cannot hold, so it is checked like
        // the chosen one. Skipping it instead would move every later port down by one.
        if (!now || portsConfEntryFault(*now)) {
            result.why = "port " + std::to_string(comNumber) + " (ComNumber) comes after port " +
                         std::to_string(port) +
                         ", whose device the library cannot name, so ports.conf cannot keep the "
                         "ports before it as they are: set ComNumber=1 and choose again";
            return result;
        }
        text += *now + "   # port " + std::to_string(port) + ", as it was\n";
    }
    text += device + "\n";
    // Set only here, so a caller can take a missing text as the sign of failure and read why.
    result.text = text;
    return result;
}

// Reads the old file, keeps a copy of it, then writes the new one; each step that fails ends the
// save before the next, so path is not replaced unless its old content has been kept.
PortsConfSave savePortsConf(const std::string &path, const std::string &text) {
    PortsConfSave saved;
    const ReadText before = readWhole(path);
    if (!before.why.empty()) {
        saved.why = vst::escapedText(path) + " cannot be read: " + before.why;
        return saved;
    }
    // Recorded before anything is written, because restorePortsConf needs both to undo the save.
    saved.existed = before.exists;
    saved.previous = before.text;
    std::string why;
    // When the text is unchanged no copy is made, so choosing the same port twice does not
    // overwrite an older ports.conf.old with the current content.
    if (before.exists && before.text != text && !writeWhole(path + ".old", before.text, why)) {
        saved.why = "the old file cannot be kept as " + vst::escapedText(path) + ".old: " + why;
        return saved;
    }
    if (!writeWhole(path, text, why)) {
        saved.why = vst::escapedText(path) + " cannot be written: " + why;
        return saved;
    }
    saved.ok = true;
    return saved;
}

// Finds the path, composes the text and only then touches the disk, so a choice that cannot be
// expressed changes no file. path is filled in as soon as it is known, also for a later failure.
PortChoiceKept keepChosenPort(int comNumber, const std::string &device,
                              const std::function<std::optional<std::string>(int)> &reachedNow) {
    PortChoiceKept kept;
    const std::optional<std::string> path = userPortsConfPath();
    if (!path) {
        kept.why = "neither XDG_CONFIG_HOME nor HOME names a folder for ports.conf, where the "
                   "choice is kept";
        return kept;
    }
    kept.path = *path;
    const PortsConfText text = portsConfForChoice(comNumber, device, reachedNow);
    if (!text.text) {
        kept.why = text.why;
        return kept;
    }
    kept.saved = savePortsConf(*path, *text.text);
    kept.ok = kept.saved.ok;
    kept.why = kept.saved.why;
    return kept;
}

// Undoes a savePortsConf on the same path: the previous text is written back, or the file removed
// when there was none before. The .old copy stays as it is.
bool restorePortsConf(const std::string &path, const PortsConfSave &saved, std::string &why) {
    // A save that failed did not replace the file, so there is nothing to undo.
    if (!saved.ok)
        return true;
    if (saved.existed)
        return writeWhole(path, saved.previous, why);
    // A file that is already gone is the state wanted, so ENOENT counts as success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace vostrel
