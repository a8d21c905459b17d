#pragma once

#include <string>

namespace kestrin {

struct RunSettings;

// The checks made before anything changes: the server library, then the chosen folder, read once
// and resolved to its real path. Empty Error when the run may go on with RealFolder.
struct FolderCheck {
    std::string Error;
    std::string RealFolder; // ends in '/'
};

FolderCheck CheckArchiveFolder(const std::string& chosenFolder, const RunSettings& settings);

struct CopyFolders;

// The copy's names, checked before anything is made: neither may lie inside the archive, and
// neither the final name nor its report may be taken (a second run in the same second, or a
// planted folder). Empty, or the error box's text.
std::string CheckCopyNames(const CopyFolders& folders);

// The folders the run and its engine write passing files in (the engine's sorts and locks, the
// run's own) must not lie inside the archive (its real path), which is only ever read. Empty, or
// the error box's text.
std::string CheckTemporaryFolders(const std::string& archive);

} // namespace kestrin
