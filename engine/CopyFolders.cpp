/*
 * Derives the folder and file names of one copy run from the archive's real path and a time stamp,
 * and finds the folder a given folder lies in.
 */
#include "engine/CopyFolders.h"

#include "support/FileSystem.h"

namespace kestrin {

std::string ParentOf(const std::string& folder) {
    const std::string path = ExcludeTrailingDelimiter(folder);
    const std::size_t slash = path.rfind('/');
    // "/data/arch/" gives "/data"; "/arch" has its slash at 0 and gives "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

CopyFolders CopyFoldersFor(const std::string& realArchive, const std::string& timeStamp) {
    CopyFolders folders;
    folders.Archive = IncludeTrailingDelimiter(realArchive);
    // Archive "/data/arch" with stamp T gives "/data/arch_Anonymous_T/",
    // "/data/arch_Anonymous_T_incomplete/" and "/data/arch_Anonymous_T.report.txt".
    const std::string base = ExcludeTrailingDelimiter(realArchive) + kCopyFolderMark + timeStamp;
    folders.Final = base + "/";
    folders.Work = base + "_incomplete/";
    folders.Report = base + ".report.txt";
    return folders;
}

} // namespace kestrin
