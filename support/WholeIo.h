#pragma once

#include <sys/types.h>

#include <cstddef>

namespace kestrin {

// Reads size bytes at offset, again after an interruption or a short read. Returns the bytes
// read: fewer only at the file's end (errno 0) or on an error (errno set).
std::size_t PreadWhole(int file, void* data, std::size_t size, off_t offset);

// Writes size bytes at offset, again after an interruption or a short write; false with errno
// set when that fails.
bool PwriteWhole(int file, const void* data, std::size_t size, off_t offset);

} // namespace kestrin
