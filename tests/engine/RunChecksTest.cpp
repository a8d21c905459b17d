/*
 * Runs the anonymisation against archives set up to fail one check each, and checks that every
 * failure ends the same way. There is one error message, the window is back to idle, and the
 * archive is untouched. No copy takes the final name, and an unfinished copy is kept only once
 * database work has begun. The table-driven test resets the archive, copy, unfinished copy,
 * report, mounts file and recording host before each case, so no case sees another's leftovers.
 * The remaining tests pin the exact text of single failures.
 */
#include "engine/Messages.h"
#include "support/FileSystem.h"
#include "tests/common/Downloads.h"
#include "tests/engine/RunFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::WriteBytes;

class RunChecksTest : public testing::RunFixture {};

// These are the last three log entries of a run that had shown itself busy and has given the
// window back: controls enabled, progress at zero, idle status.
const std::vector<std::string> kIdle = {"enabled:1", "pos:0",
                                        std::string("status:") + messages::kStatusIdle};

bool EndsIdle(const testing::RecordingHost& host) {
    // Compares only the tail of the log, so the entries of the work before it do not matter. A log
    // shorter than three entries never counts as idle.
    return host.Log.size() >= kIdle.size() &&
           std::equal(kIdle.begin(), kIdle.end(), host.Log.end() - kIdle.size());
}

TEST_F(RunChecksTest, EveryCheckEndsWithItsMessageAndTheWindowIdle) {
    struct Case {
        const char* name;
        std::function<void(RunChecksTest&, RunSettings&)> arrange;
        std::string message;
        // True when the window was set busy, with its log starting at a maximum of 1000, before
        // the check failed. False when the log holds a single entry.
        bool busyShown;
        bool unfinishedKept; // an unfinished copy stays once database work has begun
    };
    const Case cases[] = {
        {"no server library",
         [](RunChecksTest& t, RunSettings& s) {
             testing::MakeArchive(t.Archive(), 2);
             // The archive is sound, but the program folder points where no database server
             // library is.
             s.ProgramFolder = t.folder_ / "elsewhere/";
         },
         messages::kNoServer, false, false},
        {"missing folder", [](RunChecksTest&, RunSettings&) {}, messages::kNoFolder, false, false},
        {"network location",
         [](RunChecksTest& t, RunSettings&) {
             testing::MakeArchive(t.Archive(), 2);
             // The mounts file lists the folder holding the archive as an NFS mount, so the
             // archive counts as a network location.
             WriteBytes(t.mounts_, "/dev/vda1 / ext4 rw 0 0\nnas:/clinic " +
                                       ExcludeTrailingDelimiter(t.folder_.Path()) +
                                       " nfs4 rw 0 0\n");
         },
         messages::kNetwork, false, false},
        {"no database file",
         [](RunChecksTest& t, RunSettings&) { fs::create_directories(t.Archive() + "DTAfiles"); },
         messages::kNoDatabase, true, false},
        {"no database",
         [](RunChecksTest& t, RunSettings&) {
             fs::create_directories(t.Archive());
             // 16384 bytes of text sit under the database's name. Connecting fails only after the
             // archive was copied, so the unfinished copy stays.
             WriteBytes(t.Archive() + "LogData.FB", std::string(16384, 'x'));
         },
         std::string(messages::kNoConnection) + "\n", true, true},
        {"database file in capitals",
         [](RunChecksTest& t, RunSettings&) {
             fs::create_directories(t.Archive());
             // The expected text names the file in the unfinished copy with the capitals it was
             // stored with.
             WriteBytes(t.Archive() + "LOGDATA.FB", std::string(16384, 'x'));
         },
         std::string(messages::kNoConnection) + "\nfile " + Unfinished() + "LOGDATA.FB", true,
         true},
        {"empty table",
         [](RunChecksTest& t, RunSettings&) {
             fs::create_directories(t.Archive());
             testing::CreateArchiveDatabase(
                 t.Archive() + "LogData.FB",
                 {"CREATE TABLE Downloads (PATIENTNAME VARCHAR(40), PATIENTID VARCHAR(20), "
                  "FORENAME VARCHAR(40), MOTHERSNAME VARCHAR(40), NOTES VARCHAR(200), "
                  "DATEOFBIRTH TIMESTAMP, TestType CHAR(5), TestTypeSub INTEGER, "
                  "DTAFileName VARCHAR(30))"});
         },
         messages::kNoTests, true, true},
        {"copy lost a file",
         [](RunChecksTest& t, RunSettings&) {
             testing::MakeArchive(t.Archive(), 2);
             // A FIFO in the archive is not a regular file, so copying fails and the partial copy
             // is removed.
             ASSERT_EQ(mkfifo((t.Archive() + "DTAfiles/pipe").c_str(), 0644), 0);
         },
         std::string(messages::kCopyFailed) + "\n" +
             folder_ / "Clinic/DTAfiles/pipe: not a regular file\n" +
             messages::kUnfinishedCopyRemoved + ExcludeTrailingDelimiter(Unfinished()),
         true, false},
        {"loop link",
         [](RunChecksTest& t, RunSettings&) {
             testing::MakeArchive(t.Archive(), 2);
             // A link to the parent folder leads back into the archive, and the copy refuses it.
             ASSERT_EQ(symlink("..", (t.Archive() + "DTAfiles/loop").c_str()), 0);
         },
         std::string(messages::kCopyFailed) + "\n" +
             folder_ / "Clinic/DTAfiles/loop: a link back into the archive folder",
         true, false},
        {"final name planted",
         [](RunChecksTest& t, RunSettings&) {
             testing::MakeArchive(t.Archive(), 2);
             fs::create_directories(t.Copy());
             // A folder with the copy's final name already holds a file, so the run refuses that
             // name. The planted file must still be there afterwards.
             WriteBytes(t.Copy() + "LogData.FB", "planted");
         },
         std::string(messages::kCopyNameTaken) + "\n" + ExcludeTrailingDelimiter(Copy()), true,
         false},
        {"report name planted",
         [](RunChecksTest& t, RunSettings&) {
             testing::MakeArchive(t.Archive(), 2);
             WriteBytes(t.Report(), "planted");
         },
         std::string(messages::kCopyNameTaken) + "\n" + Report(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Archive());
        fs::remove_all(Copy());
        fs::remove_all(Unfinished());
        fs::remove(Report());
        WriteBytes(mounts_, "/dev/vda1 / ext4 rw 0 0\n");
        host_ = testing::RecordingHost(ArchivePath());
        RunSettings settings = Settings();
        c.arrange(*this, settings);
        // A case with no archive gets an empty fingerprint, which is never compared.
        const auto before = fs::exists(Archive()) ? testing::TreeFingerprint(Archive())
                                                  : decltype(testing::TreeFingerprint(""))();

        AnonymisationRun run(host_, settings);
        run.Execute();

        ASSERT_EQ(host_.Messages.size(), 1u);
        EXPECT_EQ(host_.Messages[0].Kind, MessageKind::Error);
        // Only the start of the text is compared, since a path or the database's own text may
        // follow.
        EXPECT_EQ(host_.Messages[0].Text.substr(0, c.message.size()), c.message);
        EXPECT_FALSE(run.Running());
        if (c.busyShown) {
            EXPECT_EQ(host_.Log.front(), "max:1000");
            EXPECT_TRUE(EndsIdle(host_));
        } else {
            EXPECT_EQ(host_.Log.size(), 1u) << "the window changed before the check";
        }
        // A copy folder may exist only where a case planted it, and then only with its planted
        // file unchanged.
        const bool planted = fs::exists(Copy() + "LogData.FB") &&
                             testing::ReadBytes(Copy() + "LogData.FB") == "planted";
        EXPECT_TRUE(!fs::exists(Copy()) || planted) << "a copy took the final name";
        EXPECT_EQ(fs::exists(Unfinished()), c.unfinishedKept);
        if (c.unfinishedKept) {
            EXPECT_TRUE(host_.Messages[0].Text.ends_with(std::string(messages::kUnfinishedCopy) +
                                                         ExcludeTrailingDelimiter(Unfinished())))
                << host_.Messages[0].Text;
        }
        if (fs::exists(Archive())) {
            EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
        }
    }
}

TEST_F(RunChecksTest, CopyThatLostAFileIsNotAnonymised) {
    testing::MakeArchive(Archive(), 3);
    // A link to a file that does not exist makes copying fail on that entry, with the system's
    // error text.
    ASSERT_EQ(symlink("nowhere", (Archive() + "DTAfiles/lost.VekTE").c_str()), 0);
    RunSettings settings = Settings();
    settings.KeepIdentityKey = true;
    AnonymisationRun run(host_, settings);
    run.Execute();
    ASSERT_EQ(host_.Messages.size(), 1u);
    EXPECT_EQ(host_.Messages[0].Text, std::string(messages::kCopyFailed) + "\n" + Archive() +
                                          "DTAfiles/lost.VekTE: No such file or directory\n" +
                                          messages::kUnfinishedCopyRemoved +
                                          ExcludeTrailingDelimiter(Unfinished()));
    // Nothing was anonymised, and the partial copy is gone.
    EXPECT_FALSE(fs::exists(Unfinished()));
    EXPECT_FALSE(fs::exists(Copy()));
    EXPECT_FALSE(fs::exists(Report()));
    // The copy fails while its database is being worked on: no key of it is left to write.
    EXPECT_TRUE(run.IdentityKey().empty());
}

TEST_F(RunChecksTest, TheRootOfADriveIsRefused) {
    // The host reports the root folder as the archive. The run refuses it before the window
    // changes, leaving a single log entry.
    host_ = testing::RecordingHost("/");
    AnonymisationRun run(host_, Settings());
    run.Execute();
    ASSERT_EQ(host_.Messages.size(), 1u);
    EXPECT_EQ(host_.Messages[0].Text, messages::kDriveRoot);
    EXPECT_EQ(host_.Log.size(), 1u);
}

TEST_F(RunChecksTest, TheDatabaseErrorTextFollowsOnTheNextLine) {
    fs::create_directories(Archive());
    WriteBytes(Archive() + "LogData.FB", std::string(16384, 'x'));
    AnonymisationRun run(host_, Settings());
    run.Execute();
    ASSERT_EQ(host_.Messages.size(), 1u);
    const std::string& text = host_.Messages[0].Text;
    // rfind at position 0 checks that the text starts with the message and the word file. The
    // server's description of the bad file follows.
    EXPECT_EQ(text.rfind(std::string(messages::kNoConnection) + "\nfile ", 0), 0u) << text;
    EXPECT_NE(text.find("is not a valid database"), std::string::npos) << text;
}

} // namespace
} // namespace kestrin
