#pragma once

// Internal to the database layer: what a prepared statement holds.
#include "database/DescriptorArea.h"
#include "database/Query.h"
#include "firebird/EngineHandle.h"

#include <string>
#include <unordered_map>

namespace kestrin::firebird {

struct Query::Statement {
    StatementHandle handle;
    long type = 0;
    DescriptorArea out;
    DescriptorArea in;
    std::unordered_map<std::string, int> columns; // upper-case name to index, first wins
};

} // namespace kestrin::firebird
