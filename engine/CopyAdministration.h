#pragma once

#include "engine/RebuildStep.h"

#include <string>
#include <vector>

namespace kestrin {

// What the administrator's attachments found in the copy's database, and left changed for the
// run: read-only and forced writes off, the database's own triggers off.
struct CopyAdministration {
    DatabaseModes Modes; // as the archive had them
    // "TABLE: file" for every table kept in a file outside the database.
    std::vector<std::string> ExternalTables;
};

// Before the run's own attachment, which must not fire a trigger of the database itself.
CopyAdministration PrepareCopyDatabase(const std::string& libraryName, const std::string& path);

// Switches the database's own triggers back on (by their names, as given by the preparation).
void RestoreDatabaseTriggers(const std::string& libraryName, const std::string& path,
                             const DatabaseModes& modes);

} // namespace kestrin
