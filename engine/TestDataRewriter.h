#pragma once

#include "engine/PatientBlockLayout.h"
#include "engine/RunTimings.h"
#include "engine/TestDataFile.h"
#include "engine/TestDataFolders.h"
#include "support/BackgroundTask.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace kestrin {

// The scan's rewrites of test data files, done in the order asked on a thread of their own while
// the scan goes on with the database. A few thousand wait at most, so memory stays flat however
// large the archive. The first failure ends the rewrites; the scan gets it, as it was thrown, at
// its next request or at Finish.
class TestDataRewriter {
public:
    TestDataRewriter(std::string copyFolder, RewriteFault fault);
    ~TestDataRewriter();
    TestDataRewriter(const TestDataRewriter&) = delete;
    TestDataRewriter& operator=(const TestDataRewriter&) = delete;

    void Rewrite(TestDataName file, const std::string& generatedName,
                 const std::string& generatedId);
    // Waits for every rewrite asked for; adds what was rewritten and what was skipped, and the
    // time the rewrites took, to the figures even when one failed.
    void Finish(long& rewritten, FileSkipCounts& skipped,
                std::chrono::steady_clock::duration& busy);

private:
    struct Job {
        TestDataName File;
        std::string GeneratedName;
        std::string GeneratedId;
    };
    static constexpr std::size_t kWaiting = 4096;

    bool Work(std::stop_token stop);

    TestDataFolders folders_; // the worker's alone
    RewriteFault fault_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Job> jobs_;
    bool closed_ = false; // no more jobs come
    bool failed_ = false;
    // Written by the worker, read once it has ended.
    long rewritten_ = 0;
    FileSkipCounts skipped_{};
    std::chrono::steady_clock::duration busy_{};
    BackgroundTask<bool> worker_; // last: it starts once everything above exists
};

} // namespace kestrin
