#pragma once

// Internal to the database layer: one attachment to an embedded engine's service manager.
#include "firebird/ClientLibrary.h"

#include <string>

namespace kestrin::firebird {

struct Engine;

class Service {
public:
    Service(const ClientLibrary& library, const Engine& engine, const std::string& user,
            const std::string& password);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts the action and waits for its end, reading its output on the way.
    void Run(const std::string& action);

private:
    const ClientLibrary& library_;
    isc_svc_handle handle_ = 0;
};

} // namespace kestrin::firebird
