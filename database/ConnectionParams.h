#pragma once

#include <optional>
#include <string>

namespace kestrin::firebird {

// How an attachment connects. ForcedWrites and ReadOnly change the file's mode for every later
// attachment too, and only its owner may give them.
// Every member has an initializer, so that a designated list may leave any out.
struct ConnectionParams {
    std::string UserName{};
    std::string Password{};
    bool NoDatabaseTriggers = false; // the database's own triggers do not fire
    std::optional<bool> ForcedWrites{};
    std::optional<bool> ReadOnly{};
};

} // namespace kestrin::firebird
