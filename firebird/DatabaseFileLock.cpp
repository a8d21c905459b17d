/*
 * Opens the database file read-only and tries an exclusive flock without waiting, retrying only
 * when a signal interrupts the call.
 */
#include "firebird/DatabaseFileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace kestrin::firebird {

std::optional<DatabaseFileLock> DatabaseFileLock::TryTake(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        // The copy will name the reason it cannot be read.
        return DatabaseFileLock(UniqueFd());
    }
    int result = 0;
    do {
        result = flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Only EWOULDBLOCK means another holder; any other flock failure still returns a lock.
    if (result != 0 && errno == EWOULDBLOCK) {
        return std::nullopt;
    }
    return DatabaseFileLock(std::move(fd));
}

} // namespace kestrin::firebird
