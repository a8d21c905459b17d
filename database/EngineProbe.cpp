/*
 * Tells whether an embedded Firebird engine can be used. ProbeEngine creates a throwaway database
 * in a private folder, attaches to it and reads the engine's release. CheckEngineLoads only
 * attaches to a file that is not there, and takes the engine's not-found error as proof that it
 * loaded. Both turn an exception into an EngineState carrying its text, and EngineStateText words
 * the result.
 */
#include "database/EngineProbe.h"

#include "database/DatabaseSession.h"
#include "firebird/ClientLibrary.h"
#include "firebird/CreateDatabase.h"
#include "firebird/DatabaseError.h"
#include "firebird/EngineHandle.h"
#include "firebird/EngineLibrary.h"
#include "firebird/ParameterBlock.h"
#include "firebird/ProcessSetup.h"
#include "support/Environment.h"
#include "support/PrivateFolder.h"

#include <algorithm>
#include <exception>

namespace kestrin::firebird {
namespace {

// Whom the probe attaches as: every engine's administrator.
constexpr const char* kUser = "SYSDBA";
constexpr const char* kPassword = "masterkey";

// "LI-V3.0.12.33787 Firebird 3.0": the release without its build number.
std::string ReleaseOf(const std::string& text) {
    const std::size_t start = text.find("-V");
    if (start == std::string::npos) {
        return text;
    }
    // Takes the text between "-V" and the next blank, then cuts it at the third dot, so
    // 3.0.12.33787 becomes 3.0.12. With no blank, find gives npos and substr takes the rest of the
    // text.
    std::string release = text.substr(start + 2, text.find(' ', start) - start - 2);
    for (std::size_t at = 0, dots = 0; at < release.size(); ++at) {
        if (release[at] == '.' && ++dots == 3) {
            release.resize(at);
        }
    }
    return release;
}

std::string Probe(const std::string& libraryName, const Engine& engine) {
    const PrivateFolder folder(EngineLockFolder()); // removed with the database
    const std::string path = folder.Path() + "probe.fdb";
    CreateDatabase(libraryName, path, kUser, kPassword, "NONE", 4096, 3, engine);
    const DatabaseSession session(libraryName, path, {.UserName = kUser, .Password = kPassword});
    // The session is declared after the folder, so it detaches before the folder and its database
    // are removed.
    return ReleaseOf(session.database.EngineVersion());
}

} // namespace

EngineState ProbeEngine(const std::string& libraryName, const Engine& engine) {
    EngineState state;
    try {
        state.Version = Probe(libraryName, engine);
        state.Loads = true;
    } catch (const std::exception& error) {
        state.Error = error.what();
    }
    return state;
}

EngineState CheckEngineLoads(const std::string& libraryName, const Engine& engine) {
    EngineState state;
    try {
        const PrivateFolder folder(EngineLockFolder());
        const std::string path = folder.Path() + "absent.fdb";
        const std::string user = kUser;
        const std::string password = kPassword;
        const ClientLibrary& library = LoadEngine(libraryName, engine, path, user, password);
        const std::string block = ParameterBlock({static_cast<char>(isc_dpb_version1)})
                                      .Text(isc_dpb_user_name, kUser)
                                      .Text(isc_dpb_password, kPassword)
                                      .EmbeddedUtf8(isc_dpb_config, isc_dpb_utf8_filename, engine)
                                      .Bytes();
        ISC_STATUS_ARRAY status{};
        AttachmentHandle database; // cannot be made: nothing is there
        library.attach_database(status, 0, path.c_str(), database.Receive(library),
                                static_cast<short>(block.size()), block.data());
        library.Check(status);
        state.Loads = true;
    } catch (const EDatabaseError& error) {
        // An error that the file could not be opened means that the engine ran and looked for the
        // file, so the engine counts as loading, with no error text. Any other database error
        // counts as a failure.
        state.Loads = error.FileNotOpened();
        state.Error = state.Loads ? std::string() : error.what();
    } catch (const std::exception& error) {
        // Any other exception leaves Loads false and keeps its message.
        state.Error = error.what();
    }
    return state;
}

std::string EngineStateText(const Engine& engine, const EngineState& state) {
    if (state.Loads) {
        // Version stays empty when the engine was only checked for loading, and then the engine's
        // name is shown.
        const std::string version =
            state.Version.empty() ? std::string(engine.Name) : "Firebird " + state.Version;
        return version + " (loads)";
    }
    if (!engine.Own.empty()) {
        return std::string(engine.Name) + " (does not load: " + std::string(engine.Package) + ")";
    }
    return std::string(engine.Name) + " (does not load: install the package " +
           std::string(engine.Package) + ")";
}

} // namespace kestrin::firebird
