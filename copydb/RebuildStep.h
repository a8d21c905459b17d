#pragma once

#include "support/Disk.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrin {

// The archive's database as it was: the rebuilt copy gets the same.
struct DatabaseModes {
    bool ForcedWrites = true;
    bool ReadOnly = false;
    std::string Owner; // whose name alone may change the modes; empty: the administrator
    // The database's own triggers (on connecting, on a transaction), off while the run works.
    std::vector<std::string> DatabaseTriggers;
    // What the run's user may do to Downloads only in the copy and only while the run works
    // ("SELECT", "UPDATE (NOTES, ...)", "ALTER ANY TABLE"), as an archive made by someone else
    // may not grant it.
    std::vector<std::string> GrantedForRun;
    // Downloads' triggers, off while the run works where the engine has no right to grant for
    // switching them (Firebird 2.5) and the table is another user's.
    std::vector<std::string> TableTriggers;
};

// The files the rebuild writes beside the database while it runs, by name.
struct RebuildFiles {
    std::string Rebuilt;
    std::string Backup;
};

// Names for the rebuild's files that no file of the folder (ending in '/') has: an archive may
// hold anything.
RebuildFiles RebuildFilesFor(const std::string& folder);

struct CopyDatabase {
    std::string LibraryName;
    std::string Path;
    DatabaseModes Modes;
    std::int32_t Rows = 0; // what the rebuilt database must hold
    RebuildFiles Files;    // beside Path
};

// An update leaves the old record versions and index keys, real names among them, in the
// database pages; only a database written afresh from the current rows is free of them. The
// rebuilt file takes the database's place only once it holds every row; a failed rebuild leaves
// nothing of its own behind. afterBackup runs between the backup and the restore.
void RebuildCopyDatabase(const CopyDatabase& database, const std::function<void()>& afterBackup);

// Empty when the disk beside the database has room for its backup and the rebuilt file (each at
// most as large as the database), else the error box's text.
std::string RoomForRebuild(Disk& disk, const std::string& databasePath);

} // namespace kestrin
