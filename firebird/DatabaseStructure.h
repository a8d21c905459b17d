#pragma once

#include <optional>
#include <string>

namespace kestrin::firebird {

// The on-disk structure of a database file, as its header page states it: 11.2 for a file of
// Firebird 2.5, 12.0 of Firebird 3, 13.0 of Firebird 4. Each engine opens only its own.
struct DatabaseStructure {
    int Major = 0;
    int Minor = 0;

    std::string Text() const { return std::to_string(Major) + "." + std::to_string(Minor); }
    friend bool operator==(const DatabaseStructure&, const DatabaseStructure&) = default;
};

// Read from the file itself, which stays unopened by any engine; none when it cannot be read
// or is no Firebird database.
std::optional<DatabaseStructure> ReadDatabaseStructure(const std::string& path);

} // namespace kestrin::firebird
