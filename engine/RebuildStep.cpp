/*
 * Rebuilds the copy's Firebird database into a sibling file, checks that the rebuilt file holds as
 * many Downloads rows as the copy recorded, and then moves it over the copy's database. Two
 * helpers each open the rebuilt file with the owner's parameters. One counts the rows and the
 * other switches the file to read-only. The temporary file's removal is the cleanup step, so it
 * runs however the rebuild ends.
 */
#include "engine/RebuildStep.h"

#include "engine/Credentials.h"
#include "firebird/Database.h"
#include "firebird/DatabaseError.h"
#include "firebird/Query.h"
#include "firebird/RebuildDatabase.h"
#include "firebird/Transaction.h"
#include "support/Cleanup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kestrin {
namespace {

// Opens the rebuilt file and counts its Downloads rows in one read transaction that it then
// commits. An error from opening or querying propagates to the caller.
std::int32_t CountRows(const CopyDatabase& copy, const std::string& path) {
    firebird::Database database;
    database.DBName = path;
    database.LibraryName = copy.LibraryName;
    database.DBParams = OwnerParams(copy.Modes.Owner);
    // The rebuilt database writes as the archive's did once it is imported.
    database.DBParams.push_back(std::string("isc_dpb_force_write=") +
                                (copy.Modes.ForcedWrites ? "1" : "0"));
    database.Open();
    firebird::Transaction read(database);
    firebird::Query count(database, read);
    read.StartTransaction();
    count.SetSQL("Select Count (*) From Downloads");
    count.ExecQuery();
    const std::int32_t rows = count.Fields(0).AsInteger();
    count.Close();
    read.Commit();
    database.Close();
    return rows;
}

// Last, as no read-write transaction starts on a read-only database.
void MakeReadOnly(const CopyDatabase& copy, const std::string& path) {
    // Nothing is read here: opening with the read-only parameter is what changes the file's mode.
    firebird::Database database;
    database.DBName = path;
    database.LibraryName = copy.LibraryName;
    database.DBParams = OwnerParams(copy.Modes.Owner);
    database.DBParams.push_back("isc_dpb_set_db_readonly=1");
    database.Open();
    database.Close();
}

} // namespace

void RebuildCopyDatabase(const CopyDatabase& database, const std::function<void()>& afterBackup) {
    // Keeps everything up to and including the last '/', so "/data/LogData.FB" gives "/data/"; a
    // path with no '/' gives an empty folder.
    const std::string folder = database.Path.substr(0, database.Path.rfind('/') + 1);
    const std::string rebuilt = folder + "LogData.rebuilt.FB";
    WithCleanup(
        [&] {
            // Restored under the owner's name, the rebuilt database keeps its owner.
            firebird::RebuildDatabase(database.LibraryName, database.Path, rebuilt,
                                      OwnerName(database.Modes.Owner), kDatabasePassword,
                                      afterBackup);
            const std::int32_t rows = CountRows(database, rebuilt);
            // For example, 998 rows against an expected 1000 throws here, before any rename, so
            // the copy's database stays as it was.
            if (rows != database.Rows) {
                throw firebird::EDatabaseError("The rebuilt database holds " +
                                               std::to_string(rows) + " of " +
                                               std::to_string(database.Rows) + " rows");
            }
            if (database.Modes.ReadOnly) {
                MakeReadOnly(database, rebuilt);
            }
            // The rename comes last, so the copy's database is replaced only by a file that passed
            // the count and carries its modes; after it succeeds, the cleanup finds no file to
            // remove.
            if (std::rename(rebuilt.c_str(), database.Path.c_str()) != 0) {
                throw std::runtime_error("Cannot replace " + database.Path + ": " +
                                         std::strerror(errno));
            }
        },
        [&] { std::remove(rebuilt.c_str()); });
}

} // namespace kestrin
