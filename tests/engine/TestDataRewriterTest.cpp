/*
 * Drives the background test data rewriter with thousands of files. It checks the rewriter's
 * counts, its wait for a copy still under way, its end on the first write failure and its end when
 * destroyed unfinished. Rewrite queues one file with its new name and ID, and Finish waits for the
 * queue and fills the caller's counters. Each test scopes the rewriter so it is gone before the
 * files are read back.
 */
#include "testdata/TestDataRewriter.h"
#include "tests/common/TempFolder.h"
#include "tests/common/TestDataOracle.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace kestrin {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// 2048 bytes, the smallest size the block rewrite accepts, all one letter picked from the index,
// so neighbouring files differ.
std::string Content(int i) {
    return std::string(2048, static_cast<char>('a' + i % 26));
}

std::string Name(int i) {
    return "T" + std::to_string(i) + ".VekTE";
}

constexpr int kFiles = 6000;

void WriteFiles(const TempFolder& copy) {
    std::filesystem::create_directories(copy / "DTAfiles");
    for (int i = 0; i < kFiles; ++i) {
        WriteBytes(copy / ("DTAfiles/" + Name(i)), Content(i));
    }
}

// Constructed with no copy wait, so rewrites can start at once.
TEST(TestDataRewriter, RewritesEveryFileAskedForAndCountsWhatItSkips) {
    TempFolder copy;
    WriteFiles(copy);
    long rewritten = 0;
    FileSkipCounts skipped{};
    std::chrono::steady_clock::duration busy{};
    std::chrono::steady_clock::duration waited{};
    {
        TestDataRewriter rewriter(copy.Path(), {});
        for (int i = 0; i < kFiles; ++i) {
            rewriter.Rewrite({"DTAfiles", Name(i)}, "Patient" + std::to_string(100000 + i),
                             "ID" + std::to_string(100000 + i));
        }
        // A name with no file behind it must be counted as Missing, not as rewritten and not as a
        // failure.
        rewriter.Rewrite({"DTAfiles", "missing.VekTE"}, "Patient1", "ID1");
        rewriter.Finish(rewritten, skipped, busy, waited);
    }
    EXPECT_EQ(rewritten, kFiles);
    EXPECT_EQ(skipped[static_cast<std::size_t>(FileSkip::Missing)], 1);
    EXPECT_GT(busy.count(), 0);
    // Steps of 997 check files 0, 997 and so on up to 5982: seven samples spread over the whole
    // range.
    for (int i = 0; i < kFiles; i += 997) {
        EXPECT_EQ(ReadBytes(copy / ("DTAfiles/" + Name(i))),
                  testing::ExpectedRewrite(Content(i), "Patient" + std::to_string(100000 + i),
                                           "ID" + std::to_string(100000 + i)))
            << i;
    }
}

TEST(TestDataRewriter, TheScanHandsOverEveryFileWhileTheCopyIsStillBeingMade) {
    // Where the folder cannot hold unnamed files, this many wait in memory anyway.
    static_assert(kFiles < RewriteQueue::kWithoutFile);
    TempFolder copy;
    WriteFiles(copy);
    std::atomic<bool> handedOver = false;
    bool copyWaited = false;
    long rewritten = 0;
    FileSkipCounts skipped{};
    std::chrono::steady_clock::duration busy{};
    std::chrono::steady_clock::duration waited{};
    {
        // Far fewer kept in memory than asked for: the rest wait in the copy's folder.
        TestDataRewriter rewriter(
            copy.Path(), {},
            [&](const std::stop_token&) {
                // The third argument stands for the copy, and rewrites wait until it returns. It
                // returns only after every Rewrite call has come back, so Rewrite must never block
                // on it. If it did, this loop would run out after 20 seconds and copyWaited would
                // stay false.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!handedOver && std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                copyWaited = handedOver;
            },
            100);
        for (int i = 0; i < kFiles; ++i) {
            rewriter.Rewrite({"DTAfiles", Name(i)}, "Patient" + std::to_string(100000 + i),
                             "ID" + std::to_string(100000 + i));
        }
        handedOver = true;
        rewriter.Finish(rewritten, skipped, busy, waited);
    }
    EXPECT_TRUE(copyWaited) << "the scan waited for the copy";
    EXPECT_EQ(rewritten, kFiles);
    // Every file is checked, not a sample, because most of them waited outside memory before their
    // rewrite.
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_EQ(ReadBytes(copy / ("DTAfiles/" + Name(i))),
                  testing::ExpectedRewrite(Content(i), "Patient" + std::to_string(100000 + i),
                                           "ID" + std::to_string(100000 + i)))
            << i;
    }
    // Nothing but the test data files is left in the copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copy.Path()), {}), 1);
}

TEST(TestDataRewriter, TheFirstFailureReachesTheScanAndEndsTheRewrites) {
    TempFolder copy;
    WriteFiles(copy);
    // The second file is taken over by something that cannot be written.
    const std::string failing = copy / ("DTAfiles/" + Name(1));
    // A socket in place of the second file makes its rewrite fail.
    testing::ReplaceWithSocket(failing);

    long rewritten = 0;
    FileSkipCounts skipped{};
    std::chrono::steady_clock::duration busy{};
    std::chrono::steady_clock::duration waited{};
    std::string error;
    // The failure may surface from Rewrite or from Finish; either way it must be an EInOutError
    // whose text names the file's path.
    try {
        TestDataRewriter rewriter(copy.Path(), {});
        for (int i = 0; i < kFiles; ++i) {
            rewriter.Rewrite({"DTAfiles", Name(i)}, "Patient1", "ID1");
        }
        rewriter.Finish(rewritten, skipped, busy, waited);
    } catch (const EInOutError& failure) {
        error = failure.what();
    }
    EXPECT_NE(error.find("test data file " + failing), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(copy / ("DTAfiles/" + Name(0))),
              testing::ExpectedRewrite(Content(0), "Patient1", "ID1"));
    // File 0, before the failure, was rewritten, while files 2, 3000 and 5999 keep their original
    // bytes, so no rewrite ran after it.
    for (const int after : {2, kFiles / 2, kFiles - 1}) {
        EXPECT_EQ(ReadBytes(copy / ("DTAfiles/" + Name(after))), Content(after))
            << "rewritten after the failure: " << after;
    }
}

TEST(TestDataRewriter, LeftWithoutFinishingItGivesUpWaitingAndRewritesNothingMore) {
    TempFolder copy;
    std::filesystem::create_directories(copy / "DTAfiles");
    WriteBytes(copy / ("DTAfiles/" + Name(0)), Content(0));
    bool gaveUp = false;
    {
        // A copy that never ends, as far as the rewrites know: only a stop ends the wait.
        TestDataRewriter rewriter(copy.Path(), {}, [&](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            gaveUp = true;
        });
        rewriter.Rewrite({"DTAfiles", Name(0)}, "Patient1", "ID1");
    }
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(ReadBytes(copy / ("DTAfiles/" + Name(0))), Content(0));
}

} // namespace
} // namespace kestrin
