/*
 * Tests CopyDirectoryTree, which copies a folder tree into a destination and returns a list of
 * failures, each with a source path and a reason; an empty list means nothing failed. MakeTree
 * builds the same small archive-like tree for most tests: a large file, nested and hidden folders,
 * an empty folder and a read-only file. The tests cover file and folder modes, existing targets, a
 * missing source, entries that cannot be copied, links inside and outside the source, sparse
 * files, FIFOs, and an entry swapped for a link during the copy. The last case uses the callback
 * passed as the third argument.
 */
#include "support/FileSystem.h"
#include "tests/common/TempFolder.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace kestrin {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;
namespace fs = std::filesystem;

// root must end in its delimiter, because the paths are joined by plain concatenation.
void MakeTree(const std::string& root) {
    fs::create_directories(root + "DTAfiles/2014");
    fs::create_directories(root + ".hidden/inner");
    fs::create_directories(root + "empty");
    WriteBytes(root + "LogData.FB", std::string(100000, 'd'));
    WriteBytes(root + "DTAfiles/a.VekTE", "a");
    WriteBytes(root + "DTAfiles/2014/b.VekTE", "bb");
    WriteBytes(root + ".hidden/inner/.c", "ccc");
    WriteBytes(root + "readonly", "r");
    // 0444 makes the file read-only; its copy is expected as 0644.
    chmod((root + "readonly").c_str(), 0444);
}

// Files keep their attributes; folders are made new, with their source's mode but never writable
// by others.
TEST(CopyDirectoryTree, CopiesEveryFileWithItsAttributesAndEveryFolderAsANewOne) {
    TempFolder folder;
    const std::string source = folder / "Clinic/";
    MakeTree(source);
    // Both the access and modification times are set to 1000000000 seconds after the epoch.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, (source + "DTAfiles/a.VekTE").c_str(), old, 0);
    // A folder's mode is copied but its time is not: empty gets 0700 and the old time, and
    // DTAfiles gets 0777, which is expected to come out as 0755.
    ASSERT_EQ(chmod((source + "empty").c_str(), 0700), 0);
    utimensat(AT_FDCWD, (source + "empty").c_str(), old, 0);
    ASSERT_EQ(chmod((source + "DTAfiles").c_str(), 0777), 0);

    // Either path may end in its delimiter; missing parents of the destination are made.
    for (const auto& [from, to] : {std::pair{source, folder / "copy1"},
                                   std::pair{folder / "Clinic", folder / "deep/er/copy2/"}}) {
        EXPECT_TRUE(CopyDirectoryTree(from, to).empty());
        // Adding the delimiter lets the checks below work whichever form to had.
        const std::string copy = IncludeTrailingDelimiter(to);
        EXPECT_EQ(ReadBytes(copy + "LogData.FB"), std::string(100000, 'd'));
        EXPECT_EQ(ReadBytes(copy + "DTAfiles/2014/b.VekTE"), "bb");
        EXPECT_EQ(ReadBytes(copy + ".hidden/inner/.c"), "ccc");
        EXPECT_TRUE(fs::is_directory(copy + "empty"));
        struct stat info {};
        ASSERT_EQ(stat((copy + "readonly").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u) << "the mode as it was, writable by its owner";
        ASSERT_EQ(stat((copy + "DTAfiles/a.VekTE").c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
        ASSERT_EQ(stat((copy + "empty").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // The folder is made new, so its time is not the source's.
        EXPECT_NE(info.st_mtim.tv_sec, 1000000000);
        ASSERT_EQ(stat((copy + "DTAfiles").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u) << "a world-writable folder is copied as not";
    }
}

TEST(CopyDirectoryTree, NeverOverwritesAnExistingTarget) {
    TempFolder folder;
    MakeTree(folder / "src/");
    fs::create_directories(folder / "dst/DTAfiles");
    WriteBytes(folder / "dst/DTAfiles/a.VekTE", "mine");
    // The file already at dst/DTAfiles/a.VekTE stays as it was, no failure is reported for it, and
    // the rest of the tree is still filled in.
    EXPECT_TRUE(CopyDirectoryTree(folder / "src", folder / "dst").empty());
    EXPECT_EQ(ReadBytes(folder / "dst/DTAfiles/a.VekTE"), "mine");
    EXPECT_EQ(ReadBytes(folder / "dst/DTAfiles/2014/b.VekTE"), "bb");
}

TEST(CopyDirectoryTree, MissingSourceGivesAnEmptyDestination) {
    TempFolder folder;
    // A missing source gives no failures and an empty destination.
    EXPECT_TRUE(CopyDirectoryTree(folder / "nothing", folder / "dst").empty());
    EXPECT_TRUE(fs::is_directory(folder / "dst"));
    EXPECT_TRUE(fs::is_empty(folder / "dst"));
}

TEST(CopyDirectoryTree, ReportsEveryFileItCouldNotCopy) {
    TempFolder folder;
    MakeTree(folder / "src/");
    // The dangling link's reason is the system's text for a missing file; the FIFO's reason is the
    // copy's own.
    ASSERT_EQ(symlink("gone", (folder / "src/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "src/DTAfiles/pipe").c_str(), 0644), 0);
    const auto failures = CopyDirectoryTree(folder / "src", folder / "dst");
    ASSERT_EQ(failures.size(), 2u);
    std::map<std::string, std::string> reasons;
    for (const auto& failure : failures) {
        reasons[failure.SourcePath] = failure.Reason;
    }
    EXPECT_EQ(reasons[folder / "src/dangling"], "No such file or directory");
    EXPECT_EQ(reasons[folder / "src/DTAfiles/pipe"], "not a regular file");
    EXPECT_EQ(ReadBytes(folder / "dst/DTAfiles/2014/b.VekTE"), "bb"); // the rest is still copied
}

TEST(CopyDirectoryTree, CopiesLinksInsideTheSourceAsTheirContent) {
    TempFolder folder;
    MakeTree(folder / "src/");
    // Both links resolve inside src, so they are copied as a plain file and a plain folder.
    ASSERT_EQ(symlink("DTAfiles/a.VekTE", (folder / "src/file-link").c_str()), 0);
    ASSERT_EQ(symlink("DTAfiles/2014", (folder / "src/folder-link").c_str()), 0);
    EXPECT_TRUE(CopyDirectoryTree(folder / "src", folder / "dst").empty());
    EXPECT_FALSE(fs::is_symlink(folder / "dst/file-link"));
    EXPECT_EQ(ReadBytes(folder / "dst/file-link"), "a");
    EXPECT_FALSE(fs::is_symlink(folder / "dst/folder-link"));
    EXPECT_EQ(ReadBytes(folder / "dst/folder-link/b.VekTE"), "bb");
}

TEST(CopyDirectoryTree, RefusesLinksOutOfTheSourceOrBackIntoAFolderBeingCopied) {
    struct Case {
        const char* link;   // inside src
        const char* target; // relative to the link's folder
        const char* reason;
    };
    // A target that resolves outside src is refused as a link out. The last three targets resolve
    // to src or to a folder that holds the link itself, so they are refused as links back in.
    const Case cases[] = {
        {"out", "../elsewhere/DTAfiles", "a link out of the archive folder"},
        {"out-file", "../elsewhere/LogData.FB", "a link out of the archive folder"},
        {"self", ".", "a link back into the archive folder"},
        {"DTAfiles/loop", "..", "a link back into the archive folder"},
        {"DTAfiles/2014/up", "../../DTAfiles", "a link back into the archive folder"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        MakeTree(folder / "src/");
        // elsewhere has real content, so the outward links are not dangling and are refused only
        // for where they point.
        MakeTree(folder / "elsewhere/");
        ASSERT_EQ(symlink(c.target, (folder / "src/" + c.link).c_str()), 0);
        const auto failures = CopyDirectoryTree(folder / "src", folder / "dst");
        ASSERT_EQ(failures.size(), 1u) << c.link;
        EXPECT_EQ(failures[0].SourcePath, folder / "src/" + c.link);
        EXPECT_EQ(failures[0].Reason, c.reason);
        // A refused link leaves nothing at its path in the copy.
        EXPECT_FALSE(fs::exists(folder / "dst/" + c.link)) << c.link;
    }
}

TEST(CopyDirectoryTree, KeepsTheHolesOfASparseFile) {
    TempFolder folder;
    fs::create_directories(folder / "src");
    // 64 MiB; only 4 bytes at each end are written, so everything in between is a hole.
    constexpr off_t kSize = off_t{64} << 20;
    {
        const int fd = open((folder / "src/sparse.VekTE").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(pwrite(fd, "tail", 4, kSize - 4), 4);
        close(fd);
    }
    struct stat source {};
    ASSERT_EQ(stat((folder / "src/sparse.VekTE").c_str(), &source), 0);
    // st_blocks counts 512-byte units, and a sixteenth of 64 MiB is 4 MiB. Unless the source
    // really is sparse, the check on the copy would prove nothing.
    ASSERT_LT(source.st_blocks * 512, kSize / 16) << "the test folder's file system keeps holes";
    EXPECT_TRUE(CopyDirectoryTree(folder / "src", folder / "dst").empty());
    struct stat copy {};
    ASSERT_EQ(stat((folder / "dst/sparse.VekTE").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, kSize);
    EXPECT_LT(copy.st_blocks * 512, kSize / 16) << "the copy took the room of its holes";
    const std::string bytes = ReadBytes(folder / "dst/sparse.VekTE");
    EXPECT_EQ(bytes.substr(0, 4), "head");
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "tail");
    // Every byte between the ends is zero: the first non-zero byte after offset 4 is the tail, at
    // kSize - 4.
    EXPECT_EQ(bytes.find_first_not_of('\0', 4), static_cast<std::size_t>(kSize - 4));
}

// What is not a regular file is refused as what it is, never opened: a reader opening a FIFO
// would release whoever waits to write into it, and a device may act on being opened.
TEST(CopyDirectoryTree, NeverOpensWhatIsNoRegularFile) {
    TempFolder folder;
    MakeTree(folder / "src/");
    const std::string fifo = folder / "src/DTAfiles/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // IN_OPEN reports any open of the FIFO. With the watch nonblocking, a read failing with EAGAIN
    // shows that no event was queued.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    const auto failures = CopyDirectoryTree(folder / "src", folder / "dst");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Reason, "not a regular file");
    std::array<char, 4096> events{};
    EXPECT_LT(read(watch, events.data(), events.size()), 0) << "the FIFO was opened";
    EXPECT_EQ(errno, EAGAIN);
    close(watch);
}

// An entry replaced by a link out of the archive after the folder was listed is judged as the
// link it has become, never read through.
TEST(CopyDirectoryTree, AFileSwappedForALinkOutOfTheArchiveIsNotFollowed) {
    TempFolder folder;
    fs::create_directories(folder / "src");
    WriteBytes(folder / "src/a.VekTE", "a");
    WriteBytes(folder / "src/b.VekTE", "b");
    WriteBytes(folder / "secret", "a patient's name");
    bool swapped = false;
    // The callback replaces, once, the first of the two files not yet in dst with a link to
    // secret, which is outside src.
    const auto failures = CopyDirectoryTree(folder / "src", folder / "dst", [&] {
        for (const char* name : {"a.VekTE", "b.VekTE"}) {
            if (!swapped && !fs::exists(folder / "dst/" + name)) {
                fs::remove(folder / "src/" + name);
                fs::create_symlink(folder / "secret", folder / "src/" + name);
                swapped = true;
            }
        }
    });
    ASSERT_TRUE(swapped);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Reason, "a link out of the archive folder");
    // Whichever of the files was copied must not hold the secret's text.
    for (const char* name : {"a.VekTE", "b.VekTE"}) {
        if (fs::exists(folder / "dst/" + name)) {
            EXPECT_NE(ReadBytes(folder / "dst/" + name), "a patient's name");
        }
    }
}

} // namespace
} // namespace kestrin
