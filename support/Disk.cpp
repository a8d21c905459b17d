/*
 * Puts the Disk interface onto the system's calls, each method passing straight to a POSIX or
 * Linux call or to a helper of FileSystem or NewFile. Text results come back empty on success and
 * as strerror(errno) otherwise, while RenameWithoutReplacing returns the error number itself.
 * Folder paths go through ExcludeTrailingDelimiter before mkdir, renameat2 and removal, so "a/b/"
 * and "a/b" act alike.
 */
#include "support/Disk.h"

#include "support/NewFile.h"
#include "support/UniqueFd.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kestrin {
namespace {

// Reads errno when called, so it must come straight after the failing system call, before anything
// else can change errno.
std::string Reason() {
    return std::strerror(errno);
}

} // namespace

std::string Disk::MakeFolder(const std::string& folder) {
    // mkdir fails with EEXIST on an existing folder, so one left from before is reported, not
    // reused; 0700 keeps other users out, subject to the umask.
    return mkdir(ExcludeTrailingDelimiter(folder).c_str(), 0700) == 0 ? std::string() : Reason();
}

std::vector<CopyFailure> Disk::CopyTree(const std::string& source, const std::string& destination,
                                        std::function<void()> afterEachFile) {
    return CopyDirectoryTree(source, destination, std::move(afterEachFile));
}

std::vector<CopyFailure> Disk::CopyEntry(const std::string& source, const std::string& destination,
                                         const std::string& name, CopyProgress progress) {
    return CopyDirectoryEntry(source, destination, name, std::move(progress));
}

std::string Disk::WriteNewFile(const std::string& path, std::string_view text, mode_t mode) {
    return kestrin::WriteNewFile(path, text, mode);
}

std::string Disk::Sync(const std::string& folder) {
    // One syncfs costs less than an fsync of every file: each fsync waits for its own journal
    // commit, and the copy holds one file per test.
    const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // When open fails, fd is false and the && skips syncfs, so Reason reports open's own errno.
    return fd && syncfs(fd.get()) == 0 ? std::string() : Reason();
}

std::string Disk::SyncEntries(const std::string& folder) {
    const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // fsync on the folder's own descriptor puts its entries (names made or renamed in it) on disk,
    // not the contents of its files.
    return fd && fsync(fd.get()) == 0 ? std::string() : Reason();
}

int Disk::RenameWithoutReplacing(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the kernel fail with EEXIST when the new name exists, as one step, so
    // no other process can slip a file in between a check and the rename.
    return renameat2(AT_FDCWD, ExcludeTrailingDelimiter(from).c_str(), AT_FDCWD,
                     ExcludeTrailingDelimiter(to).c_str(), RENAME_NOREPLACE) == 0
               ? 0
               : errno;
}

bool Disk::Remove(const std::string& path) {
    return RemoveTree(ExcludeTrailingDelimiter(path));
}

std::optional<std::int64_t> Disk::FreeSpace(const std::string& path) {
    struct statvfs disk {};
    if (statvfs(path.c_str(), &disk) != 0) {
        return std::nullopt;
    }
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize; 1000 blocks of 4096
    // bytes give 4,096,000. Both are cast before multiplying, so the product is formed in 64 bits.
    return static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
}

} // namespace kestrin
