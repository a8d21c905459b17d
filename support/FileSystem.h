#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrin {

bool FileExists(const std::string& path);      // a regular file, links followed
bool DirectoryExists(const std::string& path); // a folder, links followed

std::string IncludeTrailingDelimiter(const std::string& path);
std::string ExcludeTrailingDelimiter(const std::string& path);

struct CopyFailure {
    std::string SourcePath;
    std::string Reason; // the system's own text
    int Error = 0;      // the system's error number; 0 for a reason of the copy's own
};

// Copies the source folder's tree into the destination without overwriting an existing file.
// A link is copied as the content it leads to when that lies inside the source and is no folder
// being copied; a link out of the source or back into such a folder is a failure. Returns every
// source entry that could not be copied (an existing target is not a failure).
std::vector<CopyFailure> CopyDirectoryTree(const std::string& source,
                                           const std::string& destination,
                                           std::function<void()> afterEachFile = {});

// Opens a file for reading (openat's folder, name and flags) without changing its access time
// where the system allows it, for a file of another owner as it opens without.
int OpenForReading(int folder, const char* name, int flags);

// Bytes of a file copied so far, and its size.
using CopyProgress = std::function<void(std::int64_t done, std::int64_t size)>;

// Copies one entry of the source folder into the destination folder as the tree copy above would.
std::vector<CopyFailure> CopyDirectoryEntry(const std::string& source,
                                            const std::string& destination, const std::string& name,
                                            CopyProgress progress = {});

// True when the path is the folder or lies inside it (both absolute).
bool LiesInside(const std::string& path, const std::string& folder);

// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string RealPath(const std::string& path);
// The path of what an open descriptor stands for, as the system keeps it; empty when unknown.
std::string RealPathOf(int fd);

// Removes the folder and everything in it without following a link; false when something stays.
bool RemoveTree(const std::string& folder);

} // namespace kestrin
