#pragma once

#include "support/UniqueFd.h"
#include "testdata/TestDataFile.h"

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <string>

namespace kestrin {

struct RewriteJob {
    TestDataName File;
    std::string GeneratedName;
    std::string GeneratedId;
};

// The rewrites waiting their turn, first in, first out. The first few wait in memory; once those
// are full, the rest wait in an unnamed file of the copy's folder, so the scan need not wait for
// the copy however far ahead it is, and memory stays flat. Where the folder cannot hold such a
// file, up to kWithoutFile wait in memory and no more. Not thread-safe: its owner locks.
class RewriteQueue {
public:
    static constexpr std::size_t kWithoutFile = std::size_t{1} << 16; // about 8 MiB

    explicit RewriteQueue(const std::string& copyFolder, std::size_t inMemory = 4096);

    bool Empty() const { return memory_.empty() && setAside_ == 0; }
    bool HasRoom() const { return memory_.size() < inMemory_ || static_cast<bool>(file_); }
    // Throws EInOutError when the file cannot take it.
    void Push(RewriteJob job);
    // The oldest job; the queue must not be empty.
    RewriteJob Pop();

private:
    void WriteOut();
    void ReadBack();
    EInOutError Damaged() const;

    std::string copyFolder_; // as messages name it
    std::size_t inMemory_ = 0;
    std::deque<RewriteJob> memory_;
    UniqueFd file_;
    std::string tail_;         // set aside, not yet written to the file
    off_t written_ = 0;        // bytes in the file
    off_t read_ = 0;           // of which read back
    std::size_t setAside_ = 0; // jobs in the file and the tail
};

} // namespace kestrin
