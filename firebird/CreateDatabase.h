#pragma once

#include "firebird/Engines.h"

#include <string>

namespace kestrin::firebird {

// Creates an empty database file, owned by the user, for the sample-archive tool and test
// fixtures; archives are of SQL dialect 1, their text of the default character set given, their
// on-disk structure the engine's.
void CreateDatabase(const std::string& libraryName, const std::string& path,
                    const std::string& user, const std::string& password,
                    const std::string& characterSet = "NONE", int pageSize = 8192, int dialect = 1,
                    const Engine& engine = kFirebird3);

} // namespace kestrin::firebird
