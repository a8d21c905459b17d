#pragma once

#include "support/FileSystem.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// What a run does to the disk as a whole (folders, the copy, the report, syncs, the final name,
// free space), in one place: the system's calls here; a test hands in a disk derived from it that
// fails on demand. The engine's own writes and the rewrite of a test data file's block are not
// in it. Folders may end in '/'. A text result is empty on
// success, else the system's reason.
class Disk {
public:
    Disk() = default;
    virtual ~Disk() = default;
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    // A folder that must not exist yet, private while it holds real identities.
    virtual std::string MakeFolder(const std::string& folder);
    // As CopyDirectoryTree; with a name, that one entry of the source folder alone.
    virtual std::vector<CopyFailure> CopyTree(const std::string& source,
                                              const std::string& destination,
                                              std::function<void()> afterEachFile);
    virtual std::vector<CopyFailure> CopyEntry(const std::string& source,
                                               const std::string& destination,
                                               const std::string& name, CopyProgress progress);
    // As WriteNewFile: never over an existing file, on disk when it returns.
    virtual std::string WriteNewFile(const std::string& path, std::string_view text, mode_t mode);
    // Every file written into the folder, and the folder itself, put on disk.
    virtual std::string Sync(const std::string& folder);
    // The folder's own entries (a rename in it) put on disk.
    virtual std::string SyncEntries(const std::string& folder);
    // Never replacing anything at the new name; 0 or the system's error number.
    virtual int RenameWithoutReplacing(const std::string& from, const std::string& to);
    // The file or the folder with all it holds; links are removed, never followed.
    virtual bool Remove(const std::string& path);
    // Bytes this user may still write on the disk that holds the path; none when unknown.
    virtual std::optional<std::int64_t> FreeSpace(const std::string& path);
};

} // namespace kestrin
