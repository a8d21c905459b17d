#pragma once

#include <optional>
#include <string>

namespace kestrin {

// The folders of one run, each ending in '/': the archive's real path, the copy's final name
// beside it, and the name the copy has until it went through every step.
struct CopyFolders {
    std::string Archive;
    std::string Final;
    std::string Work;
    std::string Report; // beside the copy, named after it
};

// What the archive's name is followed by in its copy's, before the time stamp.
inline constexpr const char* kCopyFolderMark = "_Anonymous_";

CopyFolders CopyFoldersFor(const std::string& realArchive, const std::string& timeStamp);

// The folder that holds this one.
std::string ParentOf(const std::string& folder);

} // namespace kestrin
