#pragma once

#include "firebird/DatabaseStructure.h"

#include <string>
#include <string_view>

namespace kestrin::firebird {

// An engine the program can load, each through the plugin the program's own engine settings
// (plugins.conf beside firebird.conf) name by its real path.
struct Engine {
    std::string_view Provider; // the plugin's name
    std::string_view Name;     // as people know it
    std::string_view Package;  // the Debian package that brings it
    int Structure;             // the on-disk structure it makes, and the only one it opens
    std::string_view Root;     // its own folder, beside the client library as Debian keeps it
};

inline constexpr Engine kFirebird3{"Engine12", "Firebird 3.0", "firebird3.0-server-core", 12,
                                   "firebird/3.0/"};
inline constexpr Engine kFirebird4{"Engine13", "Firebird 4.0", "firebird4.0-server-core", 13,
                                   "firebird/4.0/"};

// The engine that opens a file of this structure as it is, neither upgrading nor downgrading it:
// none for a structure that no packaged engine opens.
const Engine* EngineFor(const DatabaseStructure& structure);

// The engine for the file at this path; Firebird 3's where the file tells nothing, so that the
// engine reports in its own words what is wrong with it.
const Engine& EngineForFile(const std::string& path);

// Why no packaged engine opens a file of this structure, and what would.
std::string UnsupportedStructureText(const DatabaseStructure& structure);

// The parameter that keeps the client library to this engine alone: a missing engine must not
// turn into an attempt to reach a server.
std::string ProviderSetting(const Engine& engine);

} // namespace kestrin::firebird
