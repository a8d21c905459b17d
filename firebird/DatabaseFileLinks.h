#pragma once

#include <string>
#include <vector>

namespace kestrin::firebird {

// Read from the database file itself, before the engine opens it: every way in which the file
// makes the engine open or write another file. The engine follows such names as absolute paths,
// so a copy of the file would still write into the original's other files.
struct DatabaseFileLinks {
    std::vector<std::string> Findings; // one line each, naming what was found; empty: none
};

// Reads the header page and the pages of the database's list of files. Throws EDatabaseError
// when the file cannot be read or is no database of the engine's on-disk structure.
DatabaseFileLinks ReadDatabaseFileLinks(const std::string& path);

} // namespace kestrin::firebird
