/*
 * Small path and file helpers over POSIX calls and std::filesystem. The existence checks follow
 * links through stat, and the delimiter helpers normalise trailing slashes, which LiesInside
 * relies on to compare folders by whole components. RealPath and RealPathOf return an empty string
 * instead of failing, and RemoveTree reports failure as false.
 */
#include "support/FileSystem.h"

#include "support/UniqueDir.h"
#include "support/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kestrin {
bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string IncludeTrailingDelimiter(const std::string& path) {
    // An empty path becomes "/".
    return !path.empty() && path.back() == '/' ? path : path + '/';
}

std::string ExcludeTrailingDelimiter(const std::string& path) {
    std::string trimmed = path;
    // size > 1 keeps a lone "/" as the root; "a//" becomes "a".
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    return trimmed;
}

int OpenForReading(int folder, const char* name, int flags) {
    const int fd = openat(folder, name, flags | O_NOATIME);
    // O_NOATIME is refused with EPERM when the caller neither owns the file nor has the
    // capability, and only then is it opened again without it; other errors are returned as they
    // are.
    return fd >= 0 || errno != EPERM ? fd : openat(folder, name, flags);
}

bool LiesInside(const std::string& path, const std::string& folder) {
    // Adding '/' to both keeps "/data/ab" from counting as inside "/data/a": "/data/ab/" does not
    // start with "/data/a/".
    return IncludeTrailingDelimiter(path).starts_with(IncludeTrailingDelimiter(folder));
}

std::string RealPath(const std::string& path) {
    // realpath with a null buffer allocates its result with malloc, so free is the deleter.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string RealPathOf(int fd) {
    std::array<char, PATH_MAX> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    // A length equal to the buffer size may have been cut short, so it is refused along with an
    // empty one.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size() || target[0] != '/') {
        return {}; // not a path, or one that was removed (" (deleted)" is no path either)
    }
    std::string path(target.data(), static_cast<std::size_t>(length));
    return path.ends_with(" (deleted)") ? std::string() : path;
}

bool RemoveTree(const std::string& folder) {
    std::error_code error;
    // The error_code overload sets error instead of throwing.
    std::filesystem::remove_all(folder, error); // never follows a link
    return !error;
}

} // namespace kestrin
