#pragma once

#include "support/UniqueFd.h"

#include <optional>
#include <string>

namespace kestrin::firebird {

// The engine, in whatever program it runs, holds a lock (flock) on every database file it has
// open. Taking that lock exclusively tells, without writing anything, that no engine has the file
// open; holding it keeps every engine out until it is released.
class DatabaseFileLock {
public:
    // None when another process has the file open; throws nothing.
    static std::optional<DatabaseFileLock> TryTake(const std::string& path);

private:
    explicit DatabaseFileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_; // closing it releases the lock
};

} // namespace kestrin::firebird
