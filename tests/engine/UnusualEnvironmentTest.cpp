#include "support/FileSystem.h"
#include "tests/common/Archive.h"
#include "tests/common/Console.h"
#include "tests/common/Downloads.h"
#include "tests/common/TempFolder.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;

// The console front end started the ways a scheduler, a script or a hostile name start it.
class UnusualEnvironmentTest : public ::testing::Test {
protected:
    // An archive of a few patients, with test data files, under the given name.
    std::string MakeArchive(const std::string& name = "Clinic") {
        const std::string archive = folder_ / name + "/";
        testing::MakeArchive(archive, 4, 2);
        return archive;
    }

    // The copies and reports the runs left beside the archives, by name.
    std::set<std::string> Beside() const {
        const testing::CopiesBeside copies = testing::CopiesIn(folder_.Path());
        std::set<std::string> names(copies.Finished.begin(), copies.Finished.end());
        names.insert(copies.Unfinished.begin(), copies.Unfinished.end());
        names.insert(copies.Reports.begin(), copies.Reports.end());
        return names;
    }

    // Every row of the copy carries a generated identity.
    static void ExpectAnonymised(const std::string& copy) {
        const auto rows = testing::ReadDownloads(copy + "LogData.FB");
        ASSERT_FALSE(rows.empty());
        for (const auto& [id, row] : rows) {
            EXPECT_TRUE(row.at("PATIENTNAME")->starts_with("Patient")) << *row.at("PATIENTNAME");
        }
    }

    testing::TempFolder folder_;
};

// However the standard streams are left, the run ends as it would with them, its key whole.
TEST_F(UnusualEnvironmentTest, ClosedStreamsAndAGonePipeNeverChangeTheOutcome) {
    struct Case {
        const char* what;
        std::vector<int> closed;
        bool gonePipe;
    };
    const Case cases[] = {
        {"standard input closed", {0}, false},
        {"standard output and error closed", {1, 2}, false},
        {"every standard stream closed", {0, 1, 2}, false},
        {"output and error a pipe whose reader has gone", {}, true},
    };
    const std::string archive = MakeArchive();
    const auto before = testing::TreeFingerprint(archive);
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = folder_ / ("key" + std::to_string(++run) + ".csv");
        const std::set<std::string> earlier = Beside();
        const testing::ProgramRun ended =
            testing::RunProgram({.Arguments = {"--key", key, ExcludeTrailingDelimiter(archive)},
                                 .ClosedStreams = c.closed,
                                 .WritesToAGonePipe = c.gonePipe},
                                folder_.Path());
        EXPECT_EQ(ended.ExitCode(), 0) << "status " << ended.Status;
        std::set<std::string> made;
        for (const std::string& name : Beside()) {
            if (!earlier.contains(name)) {
                made.insert(name);
            }
        }
        ASSERT_EQ(made.size(), 2u) << "a finished copy and its report";
        const std::string copy = folder_ / *made.begin() + "/";
        ExpectAnonymised(copy);
        std::istringstream lines(ReadBytes(key));
        std::string line;
        int keyLines = 0;
        while (std::getline(lines, line)) {
            EXPECT_TRUE(line.ends_with("\r")) << "the key ends in the middle of a line";
            ++keyLines;
        }
        EXPECT_EQ(keyLines, 5) << "the heading and the four patients";
        EXPECT_TRUE(testing::TreeFingerprint(archive) == before) << "the archive was changed";
        // One after the other, on one archive: each copy under a name of its own second.
        sleep(1);
    }
}

// Control characters in a name reach neither the terminal nor the report as they are.
TEST_F(UnusualEnvironmentTest, ControlCharactersInAnArchiveNameAreShownEscaped) {
    const std::string archive = MakeArchive("Cli\nnic\x1b[2J\x07");
    const testing::ProgramRun run = testing::RunProgram(
        {.Arguments = {ExcludeTrailingDelimiter(archive)}, .ErrorsOnTerminal = true},
        folder_.Path());
    ASSERT_EQ(run.ExitCode(), 0) << run.Errors;
    const std::string shown = "Cli\\x0anic\\x1b[2J\\x07_Anonymous_";
    EXPECT_NE(run.Output.find(shown), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.Errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.Errors.find('\x07'), std::string::npos);
    std::string report;
    for (const std::string& name : Beside()) {
        if (name.ends_with(".report.txt")) {
            report = ReadBytes(folder_ / name);
        }
    }
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.find("Archive folder: " + (folder_ / "Cli\\x0anic\\x1b[2J\\x07")),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

// What is not a regular file among the test data files is refused as it was, never opened: the
// copy is removed and the archive is as it was.
TEST_F(UnusualEnvironmentTest, ADeviceOrAFifoAmongTheTestDataFilesIsRefusedUnopened) {
    std::vector<std::pair<const char*, mode_t>> specials = {{"pipe.VekTE", S_IFIFO | 0644}};
    if (geteuid() == 0) {
        specials.emplace_back("device.VekTE", S_IFCHR | 0644); // the null device's numbers
    }
    for (const auto& [name, mode] : specials) {
        SCOPED_TRACE(name);
        testing::TempFolder scratch;
        const std::string archive = scratch / "Clinic/";
        testing::MakeArchive(archive, 2, 1);
        ASSERT_EQ(mknod((archive + "DTAfiles/" + name).c_str(), mode, makedev(1, 3)), 0);
        const auto before = testing::TreeFingerprint(archive);
        const testing::ProgramRun run =
            testing::RunProgram({.Arguments = {ExcludeTrailingDelimiter(archive)}}, scratch.Path());
        EXPECT_EQ(run.ExitCode(), 1) << run.Errors;
        EXPECT_NE(run.Errors.find(archive + "DTAfiles/" + name + ": not a regular file"),
                  std::string::npos)
            << run.Errors;
        for (const auto& entry : fs::directory_iterator(scratch.Path())) {
            EXPECT_EQ(entry.path().filename().string().find("_Anonymous_"), std::string::npos)
                << entry.path();
        }
        EXPECT_TRUE(testing::TreeFingerprint(archive) == before) << "the archive was changed";
    }
}

// Two runs at the same moment, on two archives or on the same one, each end as if alone or are
// refused with a reason; neither harms the other's copy or any archive.
TEST_F(UnusualEnvironmentTest, TwoRunsAtOnceEachEndAsIfAlone) {
    const std::string first = MakeArchive("First");
    const std::string second = MakeArchive("Second");
    const auto firstBefore = testing::TreeFingerprint(first);
    const auto secondBefore = testing::TreeFingerprint(second);
    const std::string cli = std::string(KESTRIN_APP_DIR) + "kestrin-anonymise-cli";
    // Each run's engine keeps its state in a folder of its own in the user's lock folder, and
    // takes it away when it ends.
    const std::string locks = folder_ / "locks";
    fs::create_directory(locks);
    for (const auto& [one, other] : {std::pair{first, second}, std::pair{first, first}}) {
        SCOPED_TRACE(one == other ? "the same archive" : "two archives");
        const std::string script =
            "\"$0\" \"$1\" >out1 2>err1 & a=$!; \"$0\" \"$2\" >out2 2>err2 & b=$!; "
            "wait $a; echo $? >status1; wait $b; echo $? >status2";
        const testing::ProgramRun both = testing::RunProgram(
            {.Program = "/bin/sh",
             .Arguments = {"-c", "cd \"" + folder_.Path() + "\" || exit 9; " + script, cli,
                           ExcludeTrailingDelimiter(one), ExcludeTrailingDelimiter(other)},
             .Environment = {{"FIREBIRD_LOCK", locks}}},
            folder_.Path());
        ASSERT_EQ(both.ExitCode(), 0) << both.Errors;
        int finished = 0;
        for (const char* run : {"1", "2"}) {
            const int status = std::stoi(ReadBytes(folder_ / (std::string("status") + run)));
            const std::string errors = ReadBytes(folder_ / (std::string("err") + run));
            const std::string output = ReadBytes(folder_ / (std::string("out") + run));
            EXPECT_TRUE(status == 0 || (status == 1 && errors.starts_with("error: ")))
                << "run " << run << " ended with " << status << ": " << errors;
            if (status == 0) {
                ++finished;
                ExpectAnonymised(output.substr(0, output.size() - 1) + "/");
            }
        }
        if (one != other) {
            EXPECT_EQ(finished, 2);
        }
        EXPECT_GE(finished, 1);
        EXPECT_TRUE(fs::is_empty(locks)) << "a run left its engine's lock folder";
        EXPECT_TRUE(testing::TreeFingerprint(first) == firstBefore) << "the archive was changed";
        EXPECT_TRUE(testing::TreeFingerprint(second) == secondBefore) << "the archive was changed";
        sleep(1);
    }
}

// A small disk that fills at some step of the run (the copy, the rewrites, the rebuild, the report
// or the key): the run ends with exit status 1 and a message naming the disk, or is refused for
// want of room before the rebuild, and the unfinished copy does not stay to fill the disk.
TEST_F(UnusualEnvironmentTest, ADiskThatFillsAtAnyStepEndsTheRunWithItsReason) {
    const std::string disk = folder_ / "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256m") != 0) {
        GTEST_SKIP() << "mounting a small file system needs root: " << std::strerror(errno);
    }
    struct Unmount {
        std::string At;
        ~Unmount() { umount2(At.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string archive = disk + "/Clinic/";
    testing::MakeArchive(archive, 60, 3);
    const auto before = testing::TreeFingerprint(archive);
    const auto used = [&] {
        struct statvfs info {};
        statvfs(disk.c_str(), &info);
        return static_cast<long long>(info.f_blocks - info.f_bfree) * info.f_frsize;
    };
    const long long archiveSize = used();
    std::set<int> statuses;
    for (const int percent : {150, 190, 200, 205, 215, 240, 300, 400}) {
        const long long room = archiveSize * percent / 100;
        SCOPED_TRACE("a disk of " + std::to_string(percent) + "% of the archive");
        const std::string size = "size=" + std::to_string(room / 1024 + 1) + "k";
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, size.c_str()), 0)
            << std::strerror(errno);
        const testing::ProgramRun run = testing::RunProgram(
            {.Arguments = {"--key", disk + "/key.csv", ExcludeTrailingDelimiter(archive)}},
            folder_.Path());
        statuses.insert(run.ExitCode());
        ASSERT_TRUE(run.ExitCode() == 0 || run.ExitCode() == 1)
            << "status " << run.Status << ": " << run.Errors;
        // Where the copy went through the rebuild it stays, as after any late failure; else
        // it goes with the room it took.
        const bool late = run.Errors.find("free space") != std::string::npos ||
                          run.Errors.find("The report could not be written") != std::string::npos;
        for (const auto& entry : fs::directory_iterator(disk)) {
            const std::string name = entry.path().filename().string();
            if (!late) {
                EXPECT_EQ(name.find("_incomplete"), std::string::npos)
                    << "an unfinished copy stays on the full disk: " << run.Errors;
            }
            if (name != "Clinic") {
                fs::remove_all(entry.path());
            }
        }
        if (run.ExitCode() == 1) {
            EXPECT_TRUE(late ||
                        run.Errors.find("There is no room left on the disk of " + disk + ".") !=
                            std::string::npos ||
                        run.Errors.find("The key file could not be written") != std::string::npos)
                << run.Errors;
        }
        EXPECT_TRUE(testing::TreeFingerprint(archive) == before) << "the archive was changed";
        sleep(1);
    }
    EXPECT_TRUE(statuses.contains(1)) << "no disk was small enough to fill";
    EXPECT_TRUE(statuses.contains(0)) << "no disk was large enough to hold the copy";
}

} // namespace
} // namespace kestrin
