#pragma once

// Internal to the database layer: the library that holds an engine.
#include "firebird/ClientLibrary.h"
#include "firebird/Engines.h"

#include <string>

namespace kestrin::firebird {

// The engine's library, loaded and ready for this user to attach to the file at path. Firebird
// 3's and 4's are reached through the client library; Firebird 2.5's lies beside it, with a root
// and a lock folder of its own for the process, and checks each user against its own security
// database. Throws EDatabaseError with the reason when the engine cannot take the attachment.
const ClientLibrary& LoadEngine(const std::string& libraryName, const Engine& engine,
                                const std::string& path, const std::string& user,
                                const std::string& password);

// Removes Firebird 2.5's root of this process, once its engine has shut down.
void ForgetFirebird25Root();

} // namespace kestrin::firebird
