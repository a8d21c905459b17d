#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::firebird {

// Everything the database layer reports; the text is Firebird's own.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::string& message, std::vector<long> engineCodes = {},
                            std::vector<long> systemErrors = {})
        : std::runtime_error(message), engineCodes_(std::move(engineCodes)),
          systemErrors_(std::move(systemErrors)) {}
    // True when the engine could not sort, as when its temporary folder has no room.
    bool SortFailed() const;
    // True when the engine has no module for a character set or collation the database uses.
    bool CharacterSetMissing() const;
    // True when the engine looked for the database file and could not open it.
    bool FileNotOpened() const;
    // True when the engine could not write for want of room on the disk (or in the user's quota).
    bool DiskFull() const;

private:
    std::vector<long> engineCodes_;  // the engine's error codes; none for the layer's own errors
    std::vector<long> systemErrors_; // the system's (errno) the engine passed on
};

} // namespace kestrin::firebird
