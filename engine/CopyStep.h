#pragma once

#include "engine/CopyFolders.h"

#include <functional>
#include <string>

namespace kestrin {

// Makes the unfinished copy folder, which must be new, and copies the archive into it. Empty on
// success; else the error box's text. A copy that failed holds nothing but the archive's own
// content, so it is removed, which also frees a full disk.
std::string CopyArchive(const CopyFolders& folders, const std::function<void()>& afterEachFile);

// The engine follows every file name a database holds as it stands, and in a copy these name the
// original's files: such a copy must not be opened at all. Empty, or the error box's text (the
// copy's removal not yet told).
std::string RefusalOfCopiedDatabase(const CopyFolders& folders, const std::string& databaseName);

} // namespace kestrin
