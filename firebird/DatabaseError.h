#pragma once

#include <stdexcept>
#include <string>

namespace kestrin::firebird {

// Everything the database layer reports; the text is Firebird's own.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const std::string& message, long sqlCode = 0, long engineCode = 0)
        : std::runtime_error(message), sqlCode_(sqlCode), engineCode_(engineCode) {}
    long SqlCode() const { return sqlCode_; }
    // True when the engine could not sort, as when its temporary folder has no room.
    bool SortFailed() const;
    // True when the engine has no module for a character set or collation the database uses.
    bool CharacterSetMissing() const;

private:
    long sqlCode_;
    long engineCode_; // the first of the engine's status codes; 0 for the layer's own errors
};

} // namespace kestrin::firebird
