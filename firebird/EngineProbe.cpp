/*
 * Checks whether an engine can be loaded and used by making a throwaway database in a private
 * folder under the lock setting, asking it for its release and dropping it. ProbeEngine turns any
 * exception from that path into error text, so a missing engine never propagates. EngineStateText
 * then words the result as the release that loads, or why the engine does not load.
 */
#include "firebird/EngineProbe.h"

#include "firebird/ClientLibrary.h"
#include "firebird/DatabaseError.h"
#include "firebird/EngineLibrary.h"
#include "firebird/ParameterBlock.h"
#include "support/Environment.h"
#include "support/PrivateFolder.h"

#include <algorithm>
#include <exception>

namespace kestrin::firebird {
namespace {

// Whom the probe attaches as: every engine's administrator.
constexpr const char* kUser = "SYSDBA";
constexpr const char* kPassword = "masterkey";

// The first of isc_info_firebird_version's texts, "LI-V3.0.12.33787 Firebird 3.0": the release
// without its build number.
std::string ReleaseOf(const char* reply, std::size_t size) {
    if (size < 5 || reply[0] != isc_info_firebird_version) {
        return {};
    }
    const std::size_t length = static_cast<unsigned char>(reply[4]);
    // The first text's length is in byte 4 and the text starts at byte 5, clipped to what the
    // reply holds.
    const std::string text(reply + 5, std::min(length, size - 5));
    const std::size_t start = text.find("-V");
    if (start == std::string::npos) {
        return text;
    }
    // "LI-V3.0.12.33787 Firebird 3.0": "-V" at 2 and the space at 16 give substr(4, 12) =
    // "3.0.12.33787". With no space, find gives npos and the rest of the text is kept.
    std::string release = text.substr(start + 2, text.find(' ', start) - start - 2);
    for (std::size_t at = 0, dots = 0; at < release.size(); ++at) {
        // The third dot ends the release: at index 6, "3.0.12.33787" becomes "3.0.12". The resize
        // also ends the loop.
        if (release[at] == '.' && ++dots == 3) {
            release.resize(at);
        }
    }
    return release;
}

std::string Probe(const std::string& libraryName, const Engine& engine) {
    const PrivateFolder folder(EnvironmentOr("FIREBIRD_LOCK", "/tmp"));
    const std::string path = folder.Path() + "probe.fdb";
    const ClientLibrary& library = LoadEngine(libraryName, engine, path, kUser, kPassword);
    // Forced writes are off because the file is dropped at once. The block also keeps the client
    // library to this engine and takes the path in UTF-8.
    const std::string block = ParameterBlock({static_cast<char>(isc_dpb_version1)})
                                  .Text(isc_dpb_user_name, kUser)
                                  .Text(isc_dpb_password, kPassword)
                                  .Byte(isc_dpb_force_write, 0)
                                  .EmbeddedUtf8(isc_dpb_config, isc_dpb_utf8_filename, engine)
                                  .Bytes();
    ISC_STATUS_ARRAY status{};
    isc_db_handle database = 0;
    library.create_database(status, 0, path.c_str(), &database, static_cast<short>(block.size()),
                            block.data(), 0);
    // A failed creation is raised here and becomes the state's error text.
    library.Check(status);
    const char items[] = {isc_info_firebird_version, isc_info_end};
    char reply[256]{};
    library.database_info(status, &database, sizeof items, items, sizeof reply, reply);
    // status[1] is nonzero when the info call failed. The release is then left empty, but the file
    // is still dropped.
    const std::string release = status[1] == 0 ? ReleaseOf(reply, sizeof reply) : std::string();
    library.drop_database(status, &database);
    library.Check(status);
    return release;
}

} // namespace

EngineState ProbeEngine(const std::string& libraryName, const Engine& engine) {
    EngineState state;
    try {
        state.Version = Probe(libraryName, engine);
        // Loads is set only once Probe returns, so a load with an unreadable release shows the
        // engine's name.
        state.Loads = true;
    } catch (const std::exception& error) {
        state.Error = error.what();
    }
    return state;
}

std::string EngineStateText(const Engine& engine, const EngineState& state) {
    if (state.Loads) {
        const std::string version =
            state.Version.empty() ? std::string(engine.Name) : "Firebird " + state.Version;
        return version + " (loads)";
    }
    // An engine built with the program has no package to install, so its Package text is shown as
    // it stands.
    if (!engine.Own.empty()) {
        return std::string(engine.Name) + " (does not load: " + std::string(engine.Package) + ")";
    }
    return std::string(engine.Name) + " (does not load: install the package " +
           std::string(engine.Package) + ")";
}

} // namespace kestrin::firebird
