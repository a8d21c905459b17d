#pragma once

#include <iosfwd>
#include <string>

namespace kestrin {

// What every program that runs anonymisations does with its process, the database engine's needs
// included, so that no program reaches past the engine.

// Call first thing in main, before any thread starts: stop signals end a run at a safe point.
void TakeStopSignals();

// A private lock folder for the engine, its settings from the program folder (which ends in a
// delimiter) and a character type that holds every file name; call once the locale is set.
void PrepareProcessForRuns(const std::string& programFolder);

// The program's version, then each engine it may use and whether it loads: 0 when the engine of
// ordinary archives does, else 1. Call after PrepareProcessForRuns.
int PrintVersion(std::ostream& out, const std::string& programFolder);

// Held by main: the engine's threads end before the process does, on every way out.
class EngineShutdownGuard {
public:
    EngineShutdownGuard() = default;
    ~EngineShutdownGuard();
    EngineShutdownGuard(const EngineShutdownGuard&) = delete;
    EngineShutdownGuard& operator=(const EngineShutdownGuard&) = delete;
};

} // namespace kestrin
