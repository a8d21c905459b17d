#pragma once

#include <string>

namespace kestrin::firebird {

// What the embedded engine needs of the process, set once by each program's entry before the
// engine is loaded: a lock folder of the process's own (Firebird's shared one would block other
// users; one shared by two runs lets each touch the other's state), the program's own engine
// settings (in the server library's folder) with the client library's message texts, and UTF-8
// as the code set of file names, which the engine converts paths through.
void PrepareProcessForEngine(const std::string& serverLibrary);

// The engine's lock folder, made by the first call in a process that was prepared; throws
// EDatabaseError where it cannot be made.
std::string EngineLockFolder();

// The folder the process's own lock folder goes in: the user's FIREBIRD_LOCK, else /tmp.
std::string LockFolderSetting();

// Once the engine is shut down: its lock folder goes, with Firebird 2.5's root inside it.
void RemoveRunLockFolder();

// Where the engine keeps what a sort does not hold in memory: its own rule, as no setting of
// ours names a folder.
std::string EngineTemporaryFolder();

// True when the engine can open a file at this path in this process: valid UTF-8, and either
// ASCII or with the process's code set UTF-8.
bool EngineTakesPath(const std::string& path);

} // namespace kestrin::firebird
