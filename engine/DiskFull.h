#pragma once

#include <exception>
#include <string>

namespace kestrin {

// True for the system's error numbers of a disk (or a user's quota) with no room left.
bool IsDiskFullError(int systemError);

// True when a step of the run failed because the disk had no room left.
bool IsDiskFull(const std::exception& error);

// The line that names the disk, by the folder the copy lies in.
std::string DiskFullLine(const std::string& copyFolder);

} // namespace kestrin
