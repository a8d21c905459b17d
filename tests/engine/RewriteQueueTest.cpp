#include "testdata/RewriteQueue.h"
#include "support/FileSystem.h"
#include "tests/common/TempFolder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace kestrin {
namespace {

using testing::TempFolder;

// A folder whose file system makes unnamed files: the temporary folder's, or else memory's.
std::unique_ptr<TempFolder> FolderForUnnamedFiles() {
    auto folder = std::make_unique<TempFolder>();
    const int probe = open(folder->Path().c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (probe >= 0) {
        close(probe);
        return folder;
    }
    return std::make_unique<TempFolder>("/dev/shm");
}

// Lengths that vary, so that jobs straddle the blocks they are written in.
RewriteJob Job(int i) {
    return {
        {"DTAfiles", "T" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x')},
        "Patient" + std::to_string(100000 + i),
        "ID" + std::to_string(i)};
}

void ExpectJob(const RewriteJob& job, int i) {
    const RewriteJob expected = Job(i);
    ASSERT_EQ(job.File.SubFolder, expected.File.SubFolder) << i;
    ASSERT_EQ(job.File.StoredName, expected.File.StoredName) << i;
    ASSERT_EQ(job.GeneratedName, expected.GeneratedName) << i;
    ASSERT_EQ(job.GeneratedId, expected.GeneratedId) << i;
}

TEST(RewriteQueue, JobsComeOutInTheOrderTheyWentInWhereverTheyWaited) {
    const auto folder = FolderForUnnamedFiles();
    RewriteQueue queue(folder->Path(), 2);
    int pushed = 0;
    int popped = 0;
    // Rounds that fill faster than they drain, then drain to empty, twice: the file is used, given
    // back and used again, with jobs taken out while others are still being set aside.
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int round = 0; round < 20000; ++round) {
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(queue.HasRoom());
                queue.Push(Job(pushed++));
            }
            ASSERT_NO_FATAL_FAILURE(ExpectJob(queue.Pop(), popped++));
        }
        while (!queue.Empty()) {
            ASSERT_NO_FATAL_FAILURE(ExpectJob(queue.Pop(), popped++));
        }
        EXPECT_EQ(popped, pushed);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder->Path())) << "the waiting jobs have no name";
}

TEST(RewriteQueue, AFileThatCannotGrowEndsTheRewritesWithItsReason) {
    const auto folder = FolderForUnnamedFiles();
    RewriteQueue queue(folder->Path(), 2);
    // The process may write no file beyond 16 KiB, as on a full disk; root is held to it too.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const rlimit small{16384, before.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        for (int i = 0; i < 100000; ++i) {
            queue.Push(Job(i));
        }
    } catch (const EInOutError& failure) {
        error = failure.what();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, "Could not set aside the rewrites of test data files in " +
                         ExcludeTrailingDelimiter(folder->Path()) + ": " + std::strerror(EFBIG));
}

} // namespace
} // namespace kestrin
