#pragma once

// Internal to the database layer: one attachment to an embedded engine's service manager.
#include "firebird/EngineHandle.h"

#include <string>

namespace kestrin::firebird {

struct Engine;

class Service {
public:
    Service(const ClientLibrary& library, const Engine& engine, const std::string& user,
            const std::string& password);

    // Starts the action and waits for its end, reading its output on the way.
    void Run(const std::string& action);

private:
    ServiceHandle handle_;
};

} // namespace kestrin::firebird
