#pragma once

#include "copydb/RebuildStep.h"

#include <string>
#include <vector>

namespace kestrin {

// What the administrator's attachments found in the copy's database, and left changed for the
// run: read-only and forced writes off, the database's own triggers off, and the run's user given
// what it needs on Downloads.
struct CopyAdministration {
    DatabaseModes Modes; // as the archive had them
    // "TABLE: file" for every table kept in a file outside the database.
    std::vector<std::string> ExternalTables;
};

// Before the run's own attachment, which must not fire a trigger of the database itself.
CopyAdministration PrepareCopyDatabase(const std::string& libraryName, const std::string& path);

// Empty when the database keeps no table in a file outside it, else the error box's text (the
// copy's removal not yet told); database is the archive's, as the user knows it.
std::string RefusalOfExternalTables(const CopyAdministration& administration,
                                    const std::string& database);

// Switches the database's own triggers back on and withdraws what the run's user was given, as the
// preparation found and did them.
void RestoreDatabaseSettings(const std::string& libraryName, const std::string& path,
                             const DatabaseModes& modes);

} // namespace kestrin
