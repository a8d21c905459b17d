#include "firebird/RebuildDatabase.h"

#include "firebird/ClientLibrary.h"
#include "firebird/DatabaseError.h"
#include "firebird/Engines.h"
#include "firebird/ParameterBlock.h"

#include <cstdio>

namespace kestrin::firebird {
namespace {

// One attachment to the embedded engine's service manager.
class Service {
public:
    Service(const ClientLibrary& library, const Engine& engine, const std::string& user,
            const std::string& password)
        : library_(library) {
        const std::string block = ParameterBlock({static_cast<char>(isc_spb_version),
                                                  static_cast<char>(isc_spb_current_version)})
                                      .Text(isc_spb_user_name, user)
                                      .Text(isc_spb_password, password)
                                      .EmbeddedUtf8(isc_spb_config, isc_spb_utf8_filename, engine)
                                      .Bytes();
        ISC_STATUS_ARRAY status{};
        library_.service_attach(status, 0, "service_mgr", &handle_,
                                static_cast<unsigned short>(block.size()), block.data());
        library_.Check(status);
    }
    ~Service() {
        ISC_STATUS_ARRAY status{};
        library_.service_detach(status, &handle_);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts the action and waits for its end, reading its output on the way.
    void Run(const std::string& action) {
        ISC_STATUS_ARRAY status{};
        library_.service_start(status, &handle_, nullptr,
                               static_cast<unsigned short>(action.size()), action.data());
        library_.Check(status);
        const char items[] = {isc_info_svc_line};
        char output[8192];
        for (;;) {
            library_.service_query(status, &handle_, nullptr, 0, nullptr, sizeof items, items,
                                   sizeof output, output);
            library_.Check(status);
            if (output[0] != isc_info_svc_line) {
                throw EDatabaseError("Unexpected answer from the database service");
            }
            const int length = static_cast<unsigned char>(output[1]) |
                               (static_cast<unsigned char>(output[2]) << 8);
            if (length == 0) {
                return;
            }
        }
    }

private:
    const ClientLibrary& library_;
    isc_svc_handle handle_ = 0;
};

} // namespace

void RebuildDatabase(const std::string& libraryName, const std::string& database,
                     const std::string& rebuilt, const std::string& backup, const std::string& user,
                     const std::string& password, const std::function<void()>& afterBackup) {
    const ClientLibrary& library = LoadClientLibrary(libraryName);
    // The backup reads the rows as they stand; clearing the old versions on the way would only
    // cost time, as the restore leaves them behind anyway.
    const std::string backupAction = ParameterBlock({static_cast<char>(isc_action_svc_backup)})
                                         .LongText(isc_spb_dbname, database)
                                         .LongText(isc_spb_bkp_file, backup)
                                         .Options(isc_spb_options, isc_spb_bkp_no_garbage_collect)
                                         .Bytes();
    const std::string restoreAction = ParameterBlock({static_cast<char>(isc_action_svc_restore)})
                                          .LongText(isc_spb_bkp_file, backup)
                                          .LongText(isc_spb_dbname, rebuilt)
                                          .Options(isc_spb_options, isc_spb_res_create)
                                          .Bytes();
    try {
        // The engine that reads the database writes the rebuilt one: it keeps its structure.
        Service service(library, EngineForFile(database), user, password);
        service.Run(backupAction);
        if (afterBackup) {
            afterBackup();
        }
        service.Run(restoreAction);
    } catch (...) {
        std::remove(backup.c_str());
        std::remove(rebuilt.c_str()); // a partial restore
        throw;
    }
    std::remove(backup.c_str());
}

} // namespace kestrin::firebird
