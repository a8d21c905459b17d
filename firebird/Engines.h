#pragma once

#include "firebird/DatabaseStructure.h"

#include <string>
#include <string_view>

namespace kestrin::firebird {

// An engine the program can load: Firebird 3's and 4's through the client library, each by the
// plugin the program's own engine settings (plugins.conf beside firebird.conf) name by its real
// path; Firebird 2.5's, built with the program, as a library of its own beside the client's.
struct Engine {
    std::string_view Provider; // the plugin's name; none for a library of its own
    std::string_view Name;     // as people know it
    std::string_view Package;  // the Debian package that brings it, or how the program gets it
    int Structure;             // the on-disk structure it makes; it opens no newer one
    std::string_view Opens;    // the structures it opens, as people read them
    std::string_view Root;     // its own folder, beside the client library as Debian keeps it
    std::string_view Own;      // its folder beside the program's client library, for an engine
                               // built with the program; empty: reached through that library
};

inline constexpr Engine kFirebird3{.Provider = "Engine12",
                                   .Name = "Firebird 3.0",
                                   .Package = "firebird3.0-server-core",
                                   .Structure = 12,
                                   .Opens = "12",
                                   .Root = "firebird/3.0/",
                                   .Own = ""};
inline constexpr Engine kFirebird4{.Provider = "Engine13",
                                   .Name = "Firebird 4.0",
                                   .Package = "firebird4.0-server-core",
                                   .Structure = 13,
                                   .Opens = "13",
                                   .Root = "firebird/4.0/",
                                   .Own = ""};
inline constexpr Engine kFirebird25{.Provider = "",
                                    .Name = "Firebird 2.5",
                                    .Package = "see the README",
                                    .Structure = 11,
                                    .Opens = "11.2",
                                    .Root = "",
                                    .Own = "fb25/"};

// The engine that opens a file of this structure as it is, neither upgrading nor downgrading it:
// none for a structure that no packaged engine opens.
const Engine* EngineFor(const DatabaseStructure& structure);

// The engine that makes new databases of this structure (11, 12 or 13); none for another.
const Engine* EngineMaking(int structure);

// The engine for the file at this path; Firebird 3's where the file tells nothing, so that the
// engine reports in its own words what is wrong with it.
const Engine& EngineForFile(const std::string& path);

// Why no packaged engine opens a file of this structure, and what would.
std::string UnsupportedStructureText(const DatabaseStructure& structure);

// The parameter that keeps the client library to this engine alone: a missing engine must not
// turn into an attempt to reach a server. Firebird 2.5's ignores it.
std::string ProviderSetting(const Engine& engine);

} // namespace kestrin::firebird
