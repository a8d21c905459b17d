#include "firebird/EngineLibrary.h"

#include "firebird/ProcessSetup.h"

#include "firebird/DatabaseError.h"
#include "firebird/EngineShutdown.h"
#include "firebird/ParameterBlock.h"
#include "firebird/Service.h"
#include "support/Environment.h"
#include "support/FileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace kestrin::firebird {
namespace {

// The administrator of a fresh security database of Firebird 2.5, and its password.
constexpr const char* kAdministrator = "SYSDBA";
constexpr const char* kFreshAdministratorPassword = "masterkey";

struct Firebird25State {
    std::mutex Guard;
    std::string Root; // firebird.conf, messages, character sets, security; once made
    std::string AdministratorPassword = kFreshAdministratorPassword;
    // The password each user has in this process's security database, by the user's name in
    // capitals, as the engine compares them.
    std::map<std::string, std::string> Accounts;
};

Firebird25State& State() {
    static Firebird25State state;
    return state;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    return text;
}

// Its root holds a private copy of the security database, which the run writes accounts into,
// and its own lock folder: the engine finds both through variables that only it reads, which
// the process's set-up names (else they are set here, as for a test's own attachments).
void MakeRoot(Firebird25State& state, const std::string& engineFolder) {
    namespace fs = std::filesystem;
    if (EnvironmentOr("KESTRIN_FIREBIRD25", "").empty()) {
        const std::string root = IncludeTrailingDelimiter(EnvironmentOr("FIREBIRD_LOCK", "/tmp")) +
                                 "fb25-" + std::to_string(getpid()) + "/";
        setenv("KESTRIN_FIREBIRD25", root.c_str(), 1);
        setenv("KESTRIN_FIREBIRD25_LOCK", (root + "lock").c_str(), 1);
    }
    const fs::path folder = IncludeTrailingDelimiter(EnvironmentOr("KESTRIN_FIREBIRD25", ""));
    RemoveTree(ExcludeTrailingDelimiter(folder.string())); // an earlier process's, of this number
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    state.Root = folder.string();
    for (const char* name : {"firebird.conf", "firebird.msg", "intl"}) {
        fs::create_symlink(engineFolder + name, folder / name);
    }
    fs::copy_file(engineFolder + "security2.fdb", folder / "security2.fdb");
    fs::permissions(folder / "security2.fdb", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(EnvironmentOr("KESTRIN_FIREBIRD25_LOCK", (folder / "lock").string()));
}

void AddOrChange(const ClientLibrary& library, Firebird25State& state, const std::string& user,
                 const std::string& password) {
    const auto action = [&](char kind) {
        return ParameterBlock({kind})
            .LongText(isc_spb_sec_username, user)
            .LongText(isc_spb_sec_password, password)
            .Bytes();
    };
    Service service(library, kFirebird25, kAdministrator, state.AdministratorPassword);
    if (Upper(user) == kAdministrator) {
        service.Run(action(isc_action_svc_modify_user));
        state.AdministratorPassword = password;
        return;
    }
    try {
        service.Run(action(isc_action_svc_add_user));
    } catch (const EDatabaseError&) {
        service.Run(action(isc_action_svc_modify_user)); // there already, with another password
    }
}

// Built by g++ 14, the engine's global destructors crash at the process's exit: the process
// leaves without them, with its own status, once every engine has shut down.
void LeaveWithoutGlobalDestructors(int status, void*) {
    ShutDownEngines();
    std::fflush(nullptr);
    _exit(status);
}

const ClientLibrary& LoadFirebird25(const std::string& engineFolder, const std::string& path,
                                    const std::string& user, const std::string& password) {
    if (path.find(':') != std::string::npos) {
        throw EDatabaseError("Firebird 2.5's engine takes what stands before a ':' in a path for "
                             "the name of a server, so it cannot open " +
                             path + ". Give the folder a name without ':'.");
    }
    Firebird25State& state = State();
    const std::lock_guard lock(state.Guard);
    if (state.Root.empty()) {
        if (!FileExists(engineFolder + "security2.fdb")) {
            throw EDatabaseError("Firebird 2.5's engine is not in the program folder (" +
                                 engineFolder + "): the program was built without its source");
        }
        MakeRoot(state, engineFolder);
    }
    const std::string libraryPath = engineFolder + "lib/libfbembed.so";
    const ClientLibrary& library = LoadClientLibrary(libraryPath);
    // After the library's own exit handlers, so that it runs before them.
    static std::once_flag leaving;
    std::call_once(leaving, [] { on_exit(LeaveWithoutGlobalDestructors, nullptr); });
    if (const auto known = state.Accounts.find(Upper(user));
        known == state.Accounts.end() || known->second != password) {
        AddOrChange(library, state, user, password);
        state.Accounts[Upper(user)] = password;
    }
    return library;
}

} // namespace

const ClientLibrary& LoadEngine(const std::string& libraryName, const Engine& engine,
                                const std::string& path, const std::string& user,
                                const std::string& password) {
    EngineLockFolder();
    if (engine.Own.empty()) {
        return LoadClientLibrary(libraryName);
    }
    return LoadFirebird25(libraryName.substr(0, libraryName.rfind('/') + 1) +
                              std::string(engine.Own),
                          path, user, password);
}

void ForgetFirebird25Root() {
    Firebird25State& state = State();
    const std::lock_guard lock(state.Guard);
    if (!state.Root.empty()) {
        RemoveTree(ExcludeTrailingDelimiter(state.Root));
    }
    // A later attachment starts from a fresh root.
    state.Root.clear();
    state.AdministratorPassword = kFreshAdministratorPassword;
    state.Accounts.clear();
}

} // namespace kestrin::firebird
