#include "platform/portmap.h"

#include <sys/stat.h>

#include <cstdlib>

namespace td {

namespace {

// The per-user folder of COMn links, or the empty text when no home is known.
std::string userPortDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] != '\0') {
        return std::string(xdg) + "/thermodesk/ports";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config/thermodesk/ports";
    }
    return {};
}

// lstat, so a link that points nowhere still counts as the user's choice.
bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ResolveComPort(int n) {
    if (n <= 0) {
        return {};
    }
    const std::string name = "COM" + std::to_string(n);

    // An empty value names no folder: as if unset.
    if (const char* dir = std::getenv("THERMODESK_PORTS"); dir != nullptr && dir[0] != '\0') {
        return std::string(dir) + "/" + name;
    }

    if (const std::string user = userPortDir(); !user.empty()) {
        const std::string entry = user + "/" + name;
        if (entryExists(entry)) {
            return entry;
        }
    }

    struct Range {
        int first;
        const char* prefix;
    };
    static constexpr Range ranges[] = {
        {1, "/dev/ttyS"},
        {33, "/dev/ttyUSB"},
        {65, "/dev/ttyACM"},
    };
    for (const Range& r : ranges) {
        if (n >= r.first && n < r.first + 32) {
            return r.prefix + std::to_string(n - r.first);
        }
    }
    return {};
}

}  // namespace td
