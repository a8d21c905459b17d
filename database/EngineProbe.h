#pragma once

#include "firebird/Engines.h"

#include <string>

namespace kestrin::firebird {

struct EngineState {
    bool Loads = false;
    std::string Version; // "3.0.12", once it loads
    std::string Error;   // the engine's or the library's own words, when it does not
};

// Makes and reads a small database of the engine's in a private folder of its own under the
// engine's lock folder, and says the engine's release: the one sure sign that the engine loads
// and works, for --version.
EngineState ProbeEngine(const std::string& libraryName, const Engine& engine);

// Whether the engine loads, for the price of loading it: only an engine that loaded looks for a
// database file, and says that it is not there. Before a run, which loads the engine anyway.
EngineState CheckEngineLoads(const std::string& libraryName, const Engine& engine);

// "Firebird 3.0.12 (loads)", or "Firebird 4.0 (does not load: install the package ...)".
std::string EngineStateText(const Engine& engine, const EngineState& state);

} // namespace kestrin::firebird
