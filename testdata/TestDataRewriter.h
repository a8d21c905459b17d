#pragma once

#include "support/BackgroundTask.h"
#include "support/RunTimings.h"
#include "testdata/PatientBlockLayout.h"
#include "testdata/RewriteQueue.h"
#include "testdata/TestDataFile.h"
#include "testdata/TestDataFolders.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace kestrin {

// The scan's rewrites of test data files, done in the order asked on a thread of their own while
// the scan goes on with the database; those waiting their turn are kept in a RewriteQueue. The
// first failure ends the rewrites; the scan gets it, as it was thrown, at its next request or at
// Finish.
class TestDataRewriter {
public:
    // beforeFirst runs on the rewrites' thread before any of them, and may end them by throwing;
    // it should give up soon once its stop token asks it to.
    // inMemory: how many waiting rewrites are kept in memory.
    TestDataRewriter(std::string copyFolder, RewriteFault fault,
                     std::function<void(const std::stop_token&)> beforeFirst = {},
                     std::size_t inMemory = 4096);
    ~TestDataRewriter();
    TestDataRewriter(const TestDataRewriter&) = delete;
    TestDataRewriter& operator=(const TestDataRewriter&) = delete;

    void Rewrite(TestDataName file, const std::string& generatedName,
                 const std::string& generatedId);
    // Waits for every rewrite asked for; adds what was rewritten and what was skipped, the time
    // the rewrites took and the time the scan waited for them, to the figures even when one
    // failed.
    void Finish(long& rewritten, FileSkipCounts& skipped, std::chrono::steady_clock::duration& busy,
                std::chrono::steady_clock::duration& waited);

private:
    bool Work(std::stop_token stop);

    std::string copyFolder_;
    RewriteFault fault_;
    std::function<void(const std::stop_token&)> beforeFirst_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    RewriteQueue jobs_;
    bool closed_ = false; // no more jobs come
    bool failed_ = false;
    std::chrono::steady_clock::duration waited_{}; // by the scan, for room among the waiting
    // Written by the worker, read once it has ended.
    long rewritten_ = 0;
    FileSkipCounts skipped_{};
    std::chrono::steady_clock::duration busy_{};
    BackgroundTask<bool> worker_; // last: it starts once everything above exists
};

} // namespace kestrin
