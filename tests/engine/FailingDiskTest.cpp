/*
 * Tests that an anonymisation run fails cleanly when the disk lets it down late. FailingDisk
 * passes every operation to the system's Disk except the chosen one, which returns an error or
 * reports almost no free space. Each case builds a fresh archive and runs AnonymisationRun with
 * that disk set in the fixture's settings. It then checks the first host message, the unfinished
 * folder, that no final copy exists, and whether the report file was kept with an incomplete
 * outcome.
 */
#include "engine/Messages.h"
#include "support/Disk.h"
#include "tests/engine/RunFixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kestrin {
namespace {

namespace fs = std::filesystem;

enum class Failing { ReportWrite, Sync, Rename, FreeSpace };

// The system's disk, but for one operation that fails as a broken or full disk would.
class FailingDisk : public Disk {
public:
    // The error is an errno value, and the FreeSpace case ignores it.
    FailingDisk(Failing failing, int error) : failing_(failing), error_(error) {}

    std::string WriteNewFile(const std::string& path, std::string_view text, mode_t mode) override {
        return failing_ == Failing::ReportWrite ? std::strerror(error_)
                                                : Disk::WriteNewFile(path, text, mode);
    }
    std::string Sync(const std::string& folder) override {
        return failing_ == Failing::Sync ? std::strerror(error_) : Disk::Sync(folder);
    }
    int RenameWithoutReplacing(const std::string& from, const std::string& to) override {
        return failing_ == Failing::Rename ? error_ : Disk::RenameWithoutReplacing(from, to);
    }
    std::optional<std::int64_t> FreeSpace(const std::string& path) override {
        // Reports 4096 bytes free rather than failing, so the run itself has to judge the room too
        // small.
        return failing_ == Failing::FreeSpace ? std::optional<std::int64_t>(4096)
                                              : Disk::FreeSpace(path);
    }

private:
    Failing failing_;
    int error_;
};

class FailingDiskTest : public testing::RunFixture {};

// Every late failure of the disk ends the run with its reason, keeps the unfinished copy for
// the user, and never gives the copy its final name.
TEST_F(FailingDiskTest, EachLateFailureIsToldAndTheCopyKeptUnfinished) {
    struct Case {
        const char* name;
        Failing failing;
        int error;
        std::string message; // its start
        bool reportKept;     // telling the run incomplete
    };
    const Case cases[] = {
        {"report cannot be written", Failing::ReportWrite, EIO,
         "The report could not be written: " + Report() + ": " + std::strerror(EIO), false},
        {"sync fails", Failing::Sync, EIO,
         std::string("The anonymised copy could not be put on disk: ") + std::strerror(EIO), true},
        {"rename fails for another reason", Failing::Rename, EXDEV,
         messages::kNotRenamed + std::string(std::strerror(EXDEV)), true},
        {"too little room for the rebuild", Failing::FreeSpace, 0,
         "Not enough free space beside the archive to write the copy's database afresh: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh archive and with no unfinished copy or report, so one
        // case's leftovers cannot satisfy the next case's checks.
        fs::remove_all(Unfinished());
        fs::remove(Report());
        fs::remove_all(Archive());
        testing::MakeArchive(Archive(), 3, 2);
        testing::RecordingHost host(ArchivePath());
        RunSettings settings = Settings();
        // The disk is handed to the run through its settings, so only the run's own disk
        // operations meet the failure.
        settings.Disk = std::make_shared<FailingDisk>(c.failing, c.error);
        AnonymisationRun run(host, settings);
        const RunResult result = run.Execute();
        EXPECT_EQ(result.Outcome, RunOutcome::Failed);
        ASSERT_FALSE(host.Messages.empty());
        EXPECT_EQ(host.Messages[0].Kind, MessageKind::Error);
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the case's text.
        EXPECT_EQ(host.Messages[0].Text.rfind(c.message, 0), 0u) << host.Messages[0].Text;
        EXPECT_NE(host.Messages[0].Text.find(ExcludeTrailingDelimiter(Unfinished())),
                  std::string::npos)
            << "the unfinished copy is not named";
        EXPECT_TRUE(fs::is_directory(Unfinished()));
        EXPECT_FALSE(fs::exists(Copy())) << "the copy took its final name";
        // Where writing the report is the failing step, no report file is expected at all.
        ASSERT_EQ(fs::exists(Report()), c.reportKept);
        if (c.reportKept) { // as the run ended, never as a finished copy
            EXPECT_NE(testing::ReadBytes(Report()).find("Outcome: incomplete: " + c.message),
                      std::string::npos);
        }
    }
}

} // namespace
} // namespace kestrin
