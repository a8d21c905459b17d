/*
 * Opens the Firebird client library at a given path, binds each C entry point the database layer
 * calls into a ClientLibrary, and keeps every loaded library in a process-wide map, so a later
 * load of the same path returns the same one. Check turns a failed status vector into an
 * EDatabaseError that carries Firebird's text and the engine and system codes found in the vector.
 * The first successful load registers an exit handler, which shuts down every loaded engine once
 * before the process ends.
 */
#include "firebird/ClientLibrary.h"

#include "firebird/DatabaseError.h"
#include "firebird/EngineLibrary.h"
#include "firebird/EngineShutdown.h"
#include "firebird/ProcessSetup.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrin::firebird {
namespace {

// Looks the name up in the opened library and stores it as the target's function-pointer type. A
// missing name throws, and the caller's guard then closes the library again.
template <typename Function>
void Bind(void* handle, const char* name, Function& target, const std::string& path) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw EDatabaseError("Entry point " + std::string(name) + " not found in " + path);
    }
    target = reinterpret_cast<Function>(symbol);
}

// Every code of this kind in the status vector (the engine's, or the system's it passes on): the
// cause may stand after what failed because of it.
std::vector<long> CodesOf(const ISC_STATUS* status, ISC_STATUS wanted) {
    std::vector<long> codes;
    // Stops at the end marker, or before a kind and its value would run past the vector's length.
    for (int at = 0; at + 1 < ISC_STATUS_LENGTH && status[at] != isc_arg_end;) {
        const ISC_STATUS kind = status[at];
        if (kind == wanted) {
            codes.push_back(status[at + 1]);
        }
        // A C string argument takes three slots (kind, length, pointer); every other kind takes
        // two, the kind and its value.
        at += kind == isc_arg_cstring ? 3 : 2;
    }
    return codes;
}

} // namespace

void ClientLibrary::Check(const ISC_STATUS* status) const {
    // A first slot of 1 marks an error vector, and a zero code after it means the call succeeded,
    // so nothing is raised.
    if (status[0] != 1 || status[1] == 0) {
        return;
    }
    std::string message;
    const ISC_STATUS* cursor = status;
    char line[1024];
    // fb_interpret moves the cursor past each message it formats and returns a positive length
    // until the vector is used up; each message becomes one line of the error's text.
    while (interpret(line, sizeof line, &cursor) > 0) {
        if (!message.empty()) {
            message += '\n';
        }
        message += line;
    }
    throw EDatabaseError(message.empty() ? "Unknown database error" : message,
                         CodesOf(status, isc_arg_gds), CodesOf(status, isc_arg_unix));
}

namespace {

// A function-local static, so the map exists before the first load and the exit handler reaches
// the same map.
std::map<std::string, std::unique_ptr<ClientLibrary>>& LoadedLibraries() {
    static std::map<std::string, std::unique_ptr<ClientLibrary>> loaded;
    return loaded;
}

} // namespace

// The engine's own threads are stopped before the process ends, so nothing runs while it exits.
void ShutDownEngines() {
    // Once: Firebird 2.5's engine crashes when told a second time.
    static std::once_flag once;
    std::call_once(once, [] {
        // Each engine gets fb_shutdown once, and the folder cleanups run after every engine has
        // stopped.
        for (const auto& [path, library] : LoadedLibraries()) {
            library->shutdown(0, fb_shutrsn_exit_called);
        }
        ForgetFirebird25Root();
        RemoveRunLockFolder();
    });
}

const ClientLibrary& LoadClientLibrary(const std::string& path) {
    static std::mutex guard;
    std::map<std::string, std::unique_ptr<ClientLibrary>>& loaded = LoadedLibraries();
    // The lock covers both the lookup and the insertion, so two threads loading the same path end
    // up with one library.
    const std::lock_guard lock(guard);
    if (auto found = loaded.find(path); found != loaded.end()) {
        return *found->second;
    }
    // Closed again if an entry point is missing; kept for good once every one is bound.
    const auto close = [](void* opened) { dlclose(opened); };
    // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps this library's symbols out of
    // the lookup of libraries loaded later.
    std::unique_ptr<void, decltype(close)> opened(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL),
                                                  close);
    void* handle = opened.get();
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw EDatabaseError("Cannot load the database client library " + path + ": " +
                             (reason != nullptr ? reason : "unknown reason"));
    }
    auto library = std::make_unique<ClientLibrary>();
    Bind(handle, "isc_attach_database", library->attach_database, path);
    Bind(handle, "isc_create_database", library->create_database, path);
    Bind(handle, "isc_detach_database", library->detach_database, path);
    Bind(handle, "isc_database_info", library->database_info, path);
    Bind(handle, "isc_start_transaction", library->start_transaction, path);
    Bind(handle, "isc_commit_transaction", library->commit_transaction, path);
    Bind(handle, "isc_rollback_transaction", library->rollback_transaction, path);
    Bind(handle, "isc_dsql_allocate_statement", library->dsql_allocate_statement, path);
    Bind(handle, "isc_dsql_prepare", library->dsql_prepare, path);
    Bind(handle, "isc_dsql_describe", library->dsql_describe, path);
    Bind(handle, "isc_dsql_describe_bind", library->dsql_describe_bind, path);
    Bind(handle, "isc_dsql_execute", library->dsql_execute, path);
    Bind(handle, "isc_dsql_execute_immediate", library->dsql_execute_immediate, path);
    Bind(handle, "isc_dsql_fetch", library->dsql_fetch, path);
    Bind(handle, "isc_dsql_free_statement", library->dsql_free_statement, path);
    Bind(handle, "isc_dsql_sql_info", library->dsql_sql_info, path);
    Bind(handle, "isc_service_attach", library->service_attach, path);
    Bind(handle, "isc_service_detach", library->service_detach, path);
    Bind(handle, "isc_service_start", library->service_start, path);
    Bind(handle, "isc_service_query", library->service_query, path);
    Bind(handle, "fb_interpret", library->interpret, path);
    Bind(handle, "fb_shutdown", library->shutdown, path);
    // From here on the handle is never closed; the map owns only the table of function pointers.
    opened.release(); // NOLINT(bugprone-unused-return-value): the engine's threads need it
    // Registered on the first successful load only, so ShutDownEngines is queued once however many
    // paths are loaded.
    if (loaded.empty()) {
        std::atexit(ShutDownEngines);
    }
    // The map's node keeps the returned reference valid for the rest of the process.
    return *loaded.emplace(path, std::move(library)).first->second;
}

} // namespace kestrin::firebird
