#include "engine/CopyFolders.h"

#include "support/CaseFold.h"
#include "support/FileSystem.h"
#include "support/UniqueDir.h"
#include "support/UniqueFd.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrin {
namespace {

std::string Reason() {
    return std::strerror(errno);
}

} // namespace

std::string ParentOf(const std::string& folder) {
    const std::string path = ExcludeTrailingDelimiter(folder);
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

CopyFolders CopyFoldersFor(const std::string& realArchive, const std::string& timeStamp) {
    CopyFolders folders;
    folders.Archive = IncludeTrailingDelimiter(realArchive);
    const std::string base = ExcludeTrailingDelimiter(realArchive) + "_Anonymous_" + timeStamp;
    folders.Final = base + "/";
    folders.Work = base + "_incomplete/";
    return folders;
}

std::string CreateNewFolder(const std::string& folder) {
    // Private while it holds real identities.
    return mkdir(ExcludeTrailingDelimiter(folder).c_str(), 0700) == 0 ? std::string() : Reason();
}

std::string MakeDurable(const std::string& folder) {
    // One syncfs costs less than an fsync of every file: each fsync waits for its own journal
    // commit, and the copy holds one file per test.
    const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || syncfs(fd.get()) != 0) {
        return Reason();
    }
    return {};
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    return renameat2(AT_FDCWD, ExcludeTrailingDelimiter(from).c_str(), AT_FDCWD,
                     ExcludeTrailingDelimiter(to).c_str(), RENAME_NOREPLACE) == 0
               ? 0
               : errno;
}

std::string MakeEntriesDurable(const std::string& folder) {
    const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || fsync(fd.get()) != 0) {
        return Reason();
    }
    return {};
}

} // namespace kestrin
