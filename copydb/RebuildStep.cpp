/*
 * Replaces the copy's database with one written afresh. firebird::RebuildDatabase backs the
 * database up and restores it into a file beside it. The rows are then counted, and the write
 * mode, the settings and the read-only state are given back in that order. Last, the new file is
 * renamed over the old one, and the cleanup removes the rebuilt file by its name. RoomForRebuild
 * checks the free space beforehand, and RebuildFilesFor picks names that no file of the folder
 * has.
 */
#include "copydb/RebuildStep.h"

#include "copydb/CopyAdministration.h"
#include "copydb/Credentials.h"
#include "database/Database.h"
#include "database/DatabaseSession.h"
#include "firebird/DatabaseError.h"
#include "firebird/RebuildDatabase.h"
#include "support/Cleanup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kestrin {
namespace {

// One attachment both: the rows it holds, and the write mode the archive had.
std::int32_t CountRowsAndSetWriteMode(const CopyDatabase& copy, const std::string& path) {
    firebird::ConnectionParams params = OwnerParams(copy.Modes.Owner);
    // The rebuilt database writes as the archive's did once it is imported.
    params.ForcedWrites = copy.Modes.ForcedWrites;
    firebird::DatabaseSession session(copy.LibraryName, path, params);
    std::int32_t rows = 0;
    session.Run("Select Count (*) From Downloads",
                [&](const firebird::Query& count) { rows = count.Fields(0).AsInteger(); });
    session.database.Close();
    return rows;
}

// Last, as no read-write transaction starts on a read-only database.
void MakeReadOnly(const CopyDatabase& copy, const std::string& path) {
    firebird::Database database;
    database.DBName = path;
    database.LibraryName = copy.LibraryName;
    database.DBParams = OwnerParams(copy.Modes.Owner);
    database.DBParams.ReadOnly = true;
    database.Open();
    database.Close();
}

} // namespace

std::string RoomForRebuild(Disk& disk, const std::string& databasePath) {
    struct stat database {};
    const std::optional<std::int64_t> free = disk.FreeSpace(databasePath);
    if (stat(databasePath.c_str(), &database) != 0 || !free) {
        return {}; // the rebuild names what it cannot reach
    }
    constexpr std::int64_t kMiB = 1 << 20;
    // This leaves room for the backup and the rebuilt file, plus one MiB of margin: a 100 MiB
    // database needs 201 MiB.
    const std::int64_t needed = 2 * static_cast<std::int64_t>(database.st_size) + kMiB;
    if (*free >= needed) {
        return {};
    }
    // The need is rounded up to whole MB and the free space down, so a need of 201.5 MiB shows as
    // 202 MB.
    return "Not enough free space beside the archive to write the copy's database afresh: " +
           std::to_string((needed + kMiB - 1) / kMiB) + " MB needed, " +
           std::to_string(*free / kMiB) +
           " MB free. Please make room, or copy the archive to a "
           "disk with more free space, and try again.";
}

RebuildFiles RebuildFilesFor(const std::string& folder) {
    const auto taken = [&](const std::string& name) {
        struct stat info {};
        return lstat((folder + name).c_str(), &info) == 0;
    };
    // Tries LogData.rebuilt.FB first, then LogData.rebuilt2.FB, then 3 and on. A name is taken if
    // it or its .fbk name exists, even as a dangling link, since lstat does not follow links.
    for (int attempt = 1;; ++attempt) {
        const std::string rebuilt =
            "LogData.rebuilt" + (attempt == 1 ? std::string() : std::to_string(attempt)) + ".FB";
        if (!taken(rebuilt) && !taken(rebuilt + ".fbk")) {
            return {rebuilt, rebuilt + ".fbk"};
        }
    }
}

void RebuildCopyDatabase(const CopyDatabase& database, const std::function<void()>& afterBackup) {
    // The folder keeps its trailing '/'. With no '/' in Path, rfind gives npos, npos + 1 wraps to
    // 0, and the folder is empty, so the names are taken relative to the working directory.
    const std::string folder = database.Path.substr(0, database.Path.rfind('/') + 1);
    const std::string rebuilt = folder + database.Files.Rebuilt;
    WithCleanup(
        [&] {
            // Restored under the owner's name, the rebuilt database keeps its owner.
            firebird::RebuildDatabase(
                database.LibraryName, database.Path, rebuilt, folder + database.Files.Backup,
                OwnerName(database.Modes.Owner), kDatabasePassword, afterBackup);
            // The rebuilt file must hold exactly the copy's row count, so a rebuild that lost rows
            // never replaces the database.
            const std::int32_t rows = CountRowsAndSetWriteMode(database, rebuilt);
            if (rows != database.Rows) {
                throw firebird::EDatabaseError("The rebuilt database holds " +
                                               std::to_string(rows) + " of " +
                                               std::to_string(database.Rows) + " rows");
            }
            RestoreDatabaseSettings(database.LibraryName, rebuilt, database.Modes);
            if (database.Modes.ReadOnly) {
                MakeReadOnly(database, rebuilt);
            }
            // Both files lie in one folder, so rename replaces the database in one step, and
            // nothing is left under the rebuilt name.
            if (std::rename(rebuilt.c_str(), database.Path.c_str()) != 0) {
                throw std::runtime_error("Cannot replace " + database.Path + ": " +
                                         std::strerror(errno));
            }
        },
        [&] { std::remove(rebuilt.c_str()); });
}

} // namespace kestrin
