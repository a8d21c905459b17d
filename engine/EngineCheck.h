#pragma once

#include <string>

namespace kestrin {

// Before anything is copied: the archive's database is of a structure an engine of this program
// opens as it is, and that engine loads. Empty, or the refusal naming what was found and the
// package that would help.
std::string CheckArchiveEngine(const std::string& databasePath, const std::string& serverLibrary);

// What --version says of the engines, one line each ("Database engine: Firebird 3.0.12 (loads),
// for archives of on-disk structure 12"); Usable when the engine of ordinary archives loads.
struct EngineDescription {
    std::string Text;
    bool Usable = false;
};
EngineDescription DescribeEngines(const std::string& serverLibrary);

} // namespace kestrin
