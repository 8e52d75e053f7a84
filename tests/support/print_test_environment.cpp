// Prints what a test program's own environment gives it: the session bus
// address, whether the folder of that address is private to it (a folder of
// its user's, mode 0700), and the lock folder. For the support tests.
// Built with own_test_environment.cpp, as every test program is.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main() {
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string path = address.substr(address.find('=') + 1);
    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat info {};
    const bool isPrivate = ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                           info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
    std::printf("%s\n%s\n%s\n", address.c_str(), isPrivate ? "private" : "not private",
                std::getenv("ZDK95EG_LOCKDIR"));
    return 0;
}
