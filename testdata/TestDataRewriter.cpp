/*
 * Runs the scan's rewrites on one worker thread fed through a bounded queue that both sides share
 * under mutex_, with changed_ woken on each change of the queue, closed_ or failed_. Rewrite
 * blocks while the queue is full, Work takes jobs in order and counts each outcome, and Finish
 * closes the queue, waits for the worker to drain it and moves the counts out. A worker failure
 * sets failed_, so a blocked or later Rewrite stops queuing and rethrows it.
 */
#include "testdata/TestDataRewriter.h"

#include "support/Cleanup.h"

namespace kestrin {

TestDataRewriter::TestDataRewriter(std::string copyFolder, RewriteFault fault,
                                   std::function<void(const std::stop_token&)> beforeFirst,
                                   std::size_t inMemory)
    : copyFolder_(std::move(copyFolder)), fault_(std::move(fault)),
      beforeFirst_(std::move(beforeFirst)), jobs_(copyFolder_, inMemory),
      worker_([this](std::stop_token stop) { return Work(std::move(stop)); }) {}

TestDataRewriter::~TestDataRewriter() = default;

void TestDataRewriter::Rewrite(TestDataName file, const std::string& generatedName,
                               const std::string& generatedId) {
    std::unique_lock lock(mutex_);
    if (!jobs_.HasRoom()) {
        const TimedSection timed(waited_);
        changed_.wait(lock, [&] { return jobs_.HasRoom() || failed_; });
    }
    if (failed_) {
        lock.unlock();
        worker_.Wait(); // throws the worker's failure
        return;
    }
    jobs_.Push({std::move(file), generatedName, generatedId});
    lock.unlock();
    changed_.notify_all();
}

void TestDataRewriter::Finish(long& rewritten, FileSkipCounts& skipped,
                              std::chrono::steady_clock::duration& busy,
                              std::chrono::steady_clock::duration& waited) {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    const auto start = std::chrono::steady_clock::now();
    WithCleanup([&] { worker_.Wait(); },
                [&] {
                    rewritten += std::exchange(rewritten_, 0);
                    for (std::size_t i = 0; i < skipped.size(); ++i) {
                        skipped[i] += std::exchange(skipped_[i], 0);
                    }
                    busy += std::exchange(busy_, {});
                    // The scan's wait here for the worker to drain the queue is counted as waited
                    // time too.
                    waited +=
                        std::exchange(waited_, {}) + (std::chrono::steady_clock::now() - start);
                });
}

bool TestDataRewriter::Work(std::stop_token stop) {
    try {
        if (beforeFirst_) {
            beforeFirst_(stop);
        }
        // Opened once the copy holds the folders.
        TestDataFolders folders(copyFolder_);
        for (;;) {
            RewriteJob job;
            {
                std::unique_lock lock(mutex_);
                // Jobs still queued after Finish closes the queue are all done before the worker
                // returns, as an empty queue is checked first.
                changed_.wait(lock, stop, [&] { return !jobs_.Empty() || closed_; });
                // A stop request ends the worker even with jobs left.
                if (jobs_.Empty() || stop.stop_requested()) {
                    return true;
                }
                job = jobs_.Pop();
            }
            // Wakes a Rewrite waiting for room in the queue.
            changed_.notify_all();
            const TimedSection timed(busy_);
            const FileSkip result =
                RewriteTestDataFile(folders, job.File, job.GeneratedName, job.GeneratedId, fault_);
            if (result == FileSkip::None) {
                ++rewritten_;
            } else {
                // None is counted as rewritten, so index 0 of skipped_ stays zero.
                ++skipped_[static_cast<std::size_t>(result)];
            }
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            failed_ = true;
        }
        changed_.notify_all();
        throw;
    }
}

} // namespace kestrin
