// Things at a file's name that are no regular file, for tests of code that
// must refuse them: a FIFO, a character device, a folder, a socket.
#pragma once

#include "link/unique_fd.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cstring>
#include <string>

namespace vsttest {

enum class SpecialKind { Fifo, CharacterDevice, Folder, Socket };

struct SpecialFile {
    bool made = false;
    vst::UniqueFd socket; // a socket's name lasts as long as it is bound
};

// Makes one at path. The character device has the number of /dev/full (1, 7)
// but lives at path: a fault that replaced it shows there, not on the
// machine. Only root may make it; made is false otherwise.
inline SpecialFile makeSpecialFile(const std::string &path, SpecialKind kind) {
    SpecialFile file;
    switch (kind) {
    case SpecialKind::Fifo:
        file.made = ::mkfifo(path.c_str(), 0600) == 0;
        break;
    case SpecialKind::CharacterDevice:
        file.made = ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
        break;
    case SpecialKind::Folder:
        file.made = ::mkdir(path.c_str(), 0755) == 0;
        break;
    case SpecialKind::Socket: {
        file.socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!file.socket.valid() || path.size() >= sizeof address.sun_path)
            break;
        std::strcpy(address.sun_path, path.c_str());
        file.made =
            ::bind(file.socket.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        break;
    }
    }
    return file;
}

} // namespace vsttest
