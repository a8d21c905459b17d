#include "firebird/RebuildDatabase.h"

#include "firebird/ClientLibrary.h"
#include "firebird/DatabaseError.h"
#include "firebird/EngineLibrary.h"
#include "firebird/Engines.h"
#include "firebird/ParameterBlock.h"
#include "firebird/Service.h"

#include <cstdio>

namespace kestrin::firebird {
void RebuildDatabase(const std::string& libraryName, const std::string& database,
                     const std::string& rebuilt, const std::string& backup, const std::string& user,
                     const std::string& password, const std::function<void()>& afterBackup) {
    // The engine that reads the database writes the rebuilt one: it keeps its structure.
    const Engine& engine = EngineForFile(database);
    const ClientLibrary& library = LoadEngine(libraryName, engine, database, user, password);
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
        Service service(library, engine, user, password);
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
