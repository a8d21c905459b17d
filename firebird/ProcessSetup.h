#pragma once

#include <string>

namespace kestrin::firebird {

// What the embedded engine needs of the process, set once by each program's entry before the
// engine is loaded: a private lock folder (Firebird's shared one would block other users), the
// program's own engine settings (in the server library's folder) with the client library's
// message texts, and UTF-8 as the code set of file names, which the engine converts paths
// through.
void PrepareProcessForEngine(const std::string& serverLibrary);

// Where the engine keeps what a sort does not hold in memory: its own rule, as no setting of
// ours names a folder.
std::string EngineTemporaryFolder();

// True when the engine can open a file at this path in this process: valid UTF-8, and either
// ASCII or with the process's code set UTF-8.
bool EngineTakesPath(const std::string& path);

} // namespace kestrin::firebird
