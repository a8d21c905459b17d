#pragma once

#include <optional>
#include <string>

namespace kestrin {

// The archive's database file in the folder (ending in '/'), found without regard to letter case;
// none when it has none.
std::optional<std::string> FindDatabaseFile(const std::string& folder);

} // namespace kestrin
