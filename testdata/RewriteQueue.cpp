/*
 * Keeps RewriteJobs in first-in, first-out order, first in a deque and, past inMemory_, as
 * length-prefixed text in an unnamed O_TMPFILE file. Push puts a job in memory only while nothing
 * is set aside, so order holds; later jobs gather in tail_, which is written out as one block once
 * it reaches 64 KiB. Pop refills memory from the file's blocks in order, then from the tail, and
 * empties the file once everything is back. setAside_ counts the jobs in the file and the tail,
 * and Empty depends on it.
 */
#include "testdata/RewriteQueue.h"

#include "support/FileSystem.h"
#include "support/WholeIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kestrin {
namespace {

// Written to the file a block at a time; each block starts with its length.
constexpr std::size_t kBlock = std::size_t{64} << 10;

// Each string is stored as a 4-byte length in host byte order followed by its bytes, so "ab" takes
// 6 bytes.
void AppendText(std::string& to, const std::string& text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    to.append(reinterpret_cast<const char*>(&length), sizeof length);
    to += text;
}

// False when what was set aside is damaged.
bool TakeText(const std::string& from, std::size_t& at, std::string& text) {
    std::uint32_t length = 0;
    // at never passes from.size(), so the subtraction cannot underflow; a length prefix or a text
    // that runs past the end marks damage.
    if (from.size() - at < sizeof length) {
        return false;
    }
    std::memcpy(&length, from.data() + at, sizeof length);
    at += sizeof length;
    if (from.size() - at < length) {
        return false;
    }
    text = from.substr(at, length);
    at += length;
    return true;
}

} // namespace

RewriteQueue::RewriteQueue(const std::string& copyFolder, std::size_t inMemory)
    : copyFolder_(ExcludeTrailingDelimiter(copyFolder)),
      file_(::open(copyFolder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600)) {
    // Without a file, memory is the only room and HasRoom depends on it alone, so it holds at
    // least kWithoutFile jobs.
    inMemory_ = file_ ? inMemory : std::max(inMemory, kWithoutFile);
}

void RewriteQueue::Push(RewriteJob job) {
    // Once anything is set aside, new jobs follow it there, so a later job never overtakes an
    // earlier one.
    if (setAside_ == 0 && memory_.size() < inMemory_) {
        memory_.push_back(std::move(job));
        return;
    }
    AppendText(tail_, job.File.SubFolder);
    AppendText(tail_, job.File.StoredName);
    AppendText(tail_, job.GeneratedName);
    AppendText(tail_, job.GeneratedId);
    ++setAside_;
    // Only a tail of 65,536 bytes or more is written out; a smaller remainder stays in tail_ until
    // it is read back.
    if (tail_.size() >= kBlock) {
        WriteOut();
    }
}

RewriteJob RewriteQueue::Pop() {
    if (memory_.empty()) {
        // The queue must not be empty, so when memory is, ReadBack finds at least one job in the
        // file or the tail.
        ReadBack();
    }
    RewriteJob job = std::move(memory_.front());
    memory_.pop_front();
    return job;
}

EInOutError RewriteQueue::Damaged() const {
    return EInOutError("The rewrites of test data files set aside in " + copyFolder_ +
                       " came back damaged");
}

void RewriteQueue::WriteOut() {
    // Each block starts with an 8-byte length in host byte order, followed by the jobs' text, and
    // is appended at written_.
    const auto length = static_cast<std::uint64_t>(tail_.size());
    std::string block(reinterpret_cast<const char*>(&length), sizeof length);
    block += tail_;
    if (!PwriteWhole(file_.get(), block.data(), block.size(), written_)) {
        const int error = errno;
        throw EInOutError("Could not set aside the rewrites of test data files in " + copyFolder_ +
                              ": " + std::strerror(error),
                          error);
    }
    written_ += static_cast<off_t>(block.size());
    tail_.clear();
}

void RewriteQueue::ReadBack() {
    std::string jobs;
    // Blocks in the file are older than the tail, so they are read first.
    if (read_ < written_) {
        const auto readAt = [&](void* data, std::size_t size, off_t at) {
            const bool whole = PreadWhole(file_.get(), data, size, at) == size;
            // PreadWhole leaves errno 0 when the file ends early; EIO gives a reason for a file
            // shorter than what was written.
            errno = whole || errno != 0 ? errno : EIO; // the file ends short of what was written
            return whole;
        };
        std::uint64_t length = 0;
        bool read = readAt(&length, sizeof length, read_);
        // A length beyond the bytes left after its prefix cannot be genuine, so it counts as
        // damage before anything is resized: with written_ - read_ = 100, at most 92 bytes may
        // follow the 8-byte prefix.
        if (read && length > static_cast<std::uint64_t>(written_ - read_) - sizeof length) {
            throw Damaged();
        }
        if (read) {
            jobs.resize(length);
            read = readAt(jobs.data(), jobs.size(), read_ + static_cast<off_t>(sizeof length));
        }
        if (!read) {
            throw EInOutError("Could not read back the rewrites of test data files set aside in " +
                              copyFolder_ + ": " + std::strerror(errno));
        }
        // read_ moves past the prefix and the block, so the next ReadBack starts at the next
        // block.
        read_ += static_cast<off_t>(sizeof length + length);
    } else {
        // tail_ is left empty, ready for later pushes.
        jobs = std::exchange(tail_, {});
        // Everything set aside is back in memory: the file's room is given back (or, when that
        // fails, used again from where it ends).
        if (written_ > 0 && ftruncate(file_.get(), 0) == 0) {
            written_ = read_ = 0;
        }
    }
    // Each pass takes one job's four strings and lowers setAside_ by one.
    for (std::size_t at = 0; at < jobs.size(); --setAside_) {
        RewriteJob job;
        if (!TakeText(jobs, at, job.File.SubFolder) || !TakeText(jobs, at, job.File.StoredName) ||
            !TakeText(jobs, at, job.GeneratedName) || !TakeText(jobs, at, job.GeneratedId)) {
            throw Damaged();
        }
        memory_.push_back(std::move(job));
    }
}

} // namespace kestrin
