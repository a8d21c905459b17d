/*
 * Checks that an interrupted run leaves the archive untouched and its copy marked unfinished, and
 * that paths the engine cannot use are refused before anything is copied. Most tests start the
 * stop-at-point helper or the console program as a separate process, so a real SIGKILL or stop
 * signal ends it, then look in the scratch folder for entries named like the archive plus
 * "_Anonymous_". The others run AnonymisationRun in-process through the fixture's recording host
 * and settings. A tree fingerprint taken before a run and compared after proves that the archive
 * itself was left alone.
 */
#include "engine/Messages.h"
#include "support/FileSystem.h"
#include "tests/common/Console.h"
#include "tests/common/Downloads.h"
#include "tests/engine/RunFixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace kestrin {
namespace {

namespace fs = std::filesystem;

class UnfinishedCopyTest : public testing::RunFixture {
protected:
    // The folders beside the archive whose names start like a copy of it.
    std::vector<std::string> CopyNames() const {
        // Finished and unfinished copies in one list, so a test can assert that no copy of either
        // kind exists.
        testing::CopiesBeside copies = testing::CopiesIn(folder_.Path());
        copies.Finished.insert(copies.Finished.end(), copies.Unfinished.begin(),
                               copies.Unfinished.end());
        return copies.Finished;
    }
};

TEST_F(UnfinishedCopyTest, AKillAtAnyPointLeavesOnlyAnUnfinishedFolder) {
    // Each point is paired with each archive structure the helpers yield, so every kill point runs
    // against every structure.
    for (const auto& [point, structure] : testing::EachBuiltStructure(
             std::vector<std::string>{"copy", "scan", "rebuild", "check"})) {
        SCOPED_TRACE(point);
        SCOPED_TRACE("structure " + std::to_string(structure));
        testing::TempFolder folder;
        const std::string archive = folder / "Clinic";
        testing::MakeArchive(archive, 12, 2, false, 4096, "NONE", structure);
        const auto before = testing::TreeFingerprint(archive);
        // The helper sends itself SIGKILL on the third file copied or patient done and on the
        // first of the other points, so a normal exit here means the point was never reached.
        const testing::ProgramRun run = testing::RunProgram(
            {.Program = KESTRIN_STOP_AT_POINT, .Arguments = {archive, point}}, folder.Path());
        ASSERT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGKILL)
            << "status " << run.Status << "\n"
            << run.Errors;
        EXPECT_EQ(testing::TreeFingerprint(archive), before);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            const std::string name = entry.path().filename().string();
            // A kill leaves no chance to write a report or to rename, so exactly one entry must
            // exist, still carrying the unfinished suffix.
            if (name.starts_with("Clinic_Anonymous_")) {
                names.push_back(name);
            }
        }
        ASSERT_EQ(names.size(), 1u) << "a report or a second folder appeared";
        EXPECT_TRUE(names[0].ends_with("_incomplete")) << names[0];
    }
}

TEST_F(UnfinishedCopyTest, AKillRightAfterTheRenameLeavesTheFinishedCopyWithItsReport) {
    const std::string archive = folder_ / "Clinic";
    testing::MakeArchive(archive, 4, 2);
    // "renamed" fires once the copy has its final name, so the kill comes too late to undo it: the
    // folder has no _incomplete suffix, and the report beside it already says finished.
    const testing::ProgramRun run = testing::RunProgram(
        {.Program = KESTRIN_STOP_AT_POINT, .Arguments = {archive, "renamed"}}, folder_.Path());
    ASSERT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGKILL) << run.Errors;
    const std::vector<std::string> names = CopyNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_FALSE(names[0].ends_with("_incomplete")) << names[0];
    const std::string report = testing::ReadBytes(folder_ / (names[0] + ".report.txt"));
    EXPECT_NE(report.find("Outcome: finished"), std::string::npos) << report;
}

TEST_F(UnfinishedCopyTest, AStopSignalEndsTheRunAtItsNextSafePoint) {
    // Each point gets one of the three stop signals, so SIGTERM, SIGINT and SIGHUP are all shown
    // to be handled.
    const std::vector<std::pair<const char*, int>> stops = {
        {"copy", SIGTERM}, {"scan", SIGINT}, {"rebuild", SIGHUP}, {"check", SIGTERM}};
    for (const auto& [stop, structure] : testing::EachBuiltStructure(stops)) {
        const auto& [point, signal] = stop;
        SCOPED_TRACE(point);
        SCOPED_TRACE("structure " + std::to_string(structure));
        testing::TempFolder folder;
        const std::string archive = folder / "Clinic";
        testing::MakeArchive(archive, 12, 2, false, 4096, "NONE", structure);
        const auto before = testing::TreeFingerprint(archive);
        const testing::ProgramRun run =
            testing::RunProgram({.Program = KESTRIN_STOP_AT_POINT,
                                 .Arguments = {archive, point, std::to_string(signal)}},
                                folder.Path());
        // A caught stop signal becomes a Stopped outcome at the next safe point, so the helper
        // exits by itself with 128 plus the signal instead of dying from it.
        EXPECT_EQ(run.ExitCode(), 128 + signal) << run.Errors;
        std::string unfinished;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory() && name.starts_with("Clinic_Anonymous_")) {
                EXPECT_TRUE(name.ends_with("_incomplete")) << name;
                unfinished = entry.path().string();
            }
        }
        // The helper prints the stop message, then each host message. The only host message here
        // must name the unfinished folder found above, so an extra message or another folder
        // breaks the equality.
        EXPECT_EQ(run.Errors, std::string(messages::kRunStopped) + "\n" +
                                  messages::kUnfinishedCopy + unfinished + "\n");
        EXPECT_EQ(testing::TreeFingerprint(archive), before);
    }
}

TEST_F(UnfinishedCopyTest, ASignalIgnoredFromTheStartStaysIgnoredThroughTheRun) {
    // A shell's background job: SIGINT ignored. The database engine must not take it over either.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        testing::TempFolder folder;
        const std::string archive = folder / "Clinic";
        testing::MakeArchive(archive, 12, 2);
        // The helper sends itself the ignored signal at the third patient. TakeStopSignals must
        // keep the inherited ignore, so the signal is lost and the run must finish its copy and
        // exit with 0.
        const testing::ProgramRun run =
            testing::RunProgram({.Program = KESTRIN_STOP_AT_POINT,
                                 .Arguments = {archive, "scan", std::to_string(signal)},
                                 .IgnoredSignals = {signal}},
                                folder.Path());
        EXPECT_EQ(run.ExitCode(), 0) << run.Errors;
        const bool finished = std::any_of(
            fs::directory_iterator(folder.Path()), fs::directory_iterator(), [](const auto& entry) {
                const std::string name = entry.path().filename().string();
                return entry.is_directory() && name.starts_with("Clinic_Anonymous_") &&
                       !name.ends_with("_incomplete");
            });
        EXPECT_TRUE(finished) << run.Errors;
    }
}

TEST_F(UnfinishedCopyTest, TheReportOfAStoppedRunMasksEveryOriginalValue) {
    testing::MakeArchive(Archive(), 12, 2);
    // A patient name from the first download in the archive's LogData.FB, which the archive's
    // folder name is then made to contain.
    const std::string name =
        *testing::ReadDownloads(Archive() + "LogData.FB").begin()->second.at("PATIENTNAME");
    // A folder named after a patient, as clinics do.
    const std::string archive = folder_ / ("Clinic " + name);
    fs::rename(Archive(), archive);
    const testing::ProgramRun run = testing::RunProgram(
        {.Program = KESTRIN_STOP_AT_POINT, .Arguments = {archive, "scan", std::to_string(SIGTERM)}},
        folder_.Path());
    ASSERT_EQ(run.ExitCode(), 128 + SIGTERM) << run.Errors;
    std::string report;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
        if (entry.path().string().ends_with(".report.txt")) {
            report = testing::ReadBytes(entry.path().string());
        }
    }
    // The stopped run still writes a report, and in it the name must be replaced wherever it
    // appears in a path, leaving "<name>" in the copy's folder name.
    ASSERT_NE(report.find("Outcome: incomplete: The run was stopped."), std::string::npos)
        << report;
    EXPECT_EQ(report.find(name), std::string::npos) << report;
    EXPECT_NE(report.find("Clinic <name>_Anonymous_"), std::string::npos) << report;
}

TEST_F(UnfinishedCopyTest, TheConsoleStopsOnSigtermAndTakesDoubleDashAsTheEndOfItsOptions) {
    // A leading dash makes the archive name look like an option; the "--" before it must make the
    // console take it as a path.
    const std::string archive = folder_ / "-Clinic";
    testing::MakeArchive(archive, 400, 1);
    const auto before = testing::TreeFingerprint(archive);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Output to the scratch folder; the program itself as a user would start it.
        const int errors = open((folder_ / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(errors, STDERR_FILENO);
        chdir(folder_.Path().c_str());
        execl(KESTRIN_CLI, KESTRIN_CLI, "--", "-Clinic", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit keeps the child from running the rest of the test as
        // a second copy.
        _exit(127);
    }
    // As soon as the copy is under way, for a minute at most.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Polls every 200 microseconds for an _incomplete entry, the sign that the copy has begun.
    // After a minute the signal is sent anyway, and the checks below show what happened.
    while (std::none_of(fs::directory_iterator(folder_.Path()), fs::directory_iterator(),
                        [](const fs::directory_entry& entry) {
                            return entry.path().filename().string().ends_with("_incomplete");
                        }) &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string errors = testing::ReadBytes(folder_ / "errors");
    // The console must exit by itself after catching SIGTERM, not be killed by it. Its stderr must
    // begin with "error: ", the stop message and the unfinished folder's full path.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << errors;
    EXPECT_TRUE(errors.starts_with(std::string("error: ") + messages::kRunStopped + "\n" +
                                   messages::kUnfinishedCopy + folder_.Path() +
                                   "-Clinic_Anonymous_"))
        << errors;
    EXPECT_EQ(testing::TreeFingerprint(archive), before);
}

TEST_F(UnfinishedCopyTest, AFinalNameTakenDuringTheRunLeavesTheCopyUnfinished) {
    testing::MakeArchive(Archive(), 3);
    RunSettings settings = Settings();
    settings.Checkpoint = [&](RunPoint point) {
        // At BackupWritten the final copy name is taken by a folder holding one planted file, so
        // the run cannot move its work there.
        if (point == RunPoint::BackupWritten) {
            fs::create_directories(Copy());
            testing::WriteBytes(Copy() + "mine", "planted");
        }
    };
    AnonymisationRun run(host_, settings);
    run.Execute();
    // Exactly one message: the taken name, then where the run's own work was left under its
    // unfinished name.
    ASSERT_EQ(host_.Messages.size(), 1u);
    EXPECT_EQ(host_.Messages[0].Text,
              std::string(messages::kFinalNameTaken) + "\n" + ExcludeTrailingDelimiter(Copy()) +
                  "\n" + messages::kUnfinishedCopy + ExcludeTrailingDelimiter(Unfinished()));
    EXPECT_EQ(testing::ReadBytes(Copy() + "mine"), "planted");
    // The planted folder keeps only its own file, the work stays in the unfinished folder, and the
    // report marks the run incomplete.
    EXPECT_EQ(std::distance(fs::directory_iterator(Copy()), fs::directory_iterator()), 1)
        << "the planted folder was written into";
    EXPECT_TRUE(fs::exists(Unfinished() + "LogData.FB"));
    EXPECT_NE(testing::ReadBytes(Report()).find("Outcome: incomplete"), std::string::npos);
}

TEST_F(UnfinishedCopyTest, ALinkIntoTheArchiveAsTheSelectedFolderStopsAtTheCopy) {
    testing::MakeArchive(Archive(), 3);
    // "current" points at ".", so selecting it selects the archive itself through a link.
    ASSERT_EQ(symlink(".", (Archive() + "current").c_str()), 0);
    const auto before = testing::TreeFingerprint(Archive());
    host_ = testing::RecordingHost(Archive() + "current");
    AnonymisationRun run(host_, Settings());
    run.Execute();
    ASSERT_EQ(host_.Messages.size(), 1u);
    // Resolved to the archive itself: the copy goes beside it, and the link is refused.
    EXPECT_TRUE(host_.Messages[0].Text.starts_with(std::string(messages::kCopyFailed) + "\n" +
                                                   Archive() +
                                                   "current: a link back into the archive folder"))
        << host_.Messages[0].Text;
    // The refusal comes before any copy: the archive is unchanged and no copy folder of either
    // kind exists.
    EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
    EXPECT_TRUE(CopyNames().empty());
}

TEST_F(UnfinishedCopyTest, AParentThatCannotBeWrittenIsNamedWithItsReason) {
    testing::MakeArchive(Archive(), 2);
    // The archive's parent can be written only by its owner, while every entry of the archive is
    // made readable and searchable for others. An ordinary user can then read the archive but can
    // create nothing beside it.
    fs::permissions(folder_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    for (const auto& entry : fs::recursive_directory_iterator(Archive())) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    testing::TempFolder scratch;
    // A working folder any user may write, so the ordinary user's process has somewhere to start.
    fs::permissions(scratch.Path(), fs::perms::all);
    const testing::ProgramRun run =
        testing::RunProgram({.Arguments = {ArchivePath()}, .AsOrdinaryUser = true}, scratch.Path());
    EXPECT_EQ(run.ExitCode(), 1) << run.Errors;
    // Exit status 1, and the message names the parent with the copy's name prefix. The system's
    // reason follows the unfinished folder's name after a colon.
    EXPECT_NE(run.Errors.find(std::string(messages::kCopyFolderNotCreated) + "\n" + folder_.Path() +
                              "Clinic_Anonymous_"),
              std::string::npos)
        << run.Errors;
    EXPECT_NE(run.Errors.find("_incomplete: Permission denied"), std::string::npos) << run.Errors;
    EXPECT_TRUE(CopyNames().empty());
}

TEST_F(UnfinishedCopyTest, AnyPathInAnyLocale) {
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        testing::TempFolder folder;
        // A path with UTF-8 bytes and both kinds of quote must come through under the plain C
        // locale and a UTF-8 one. Stdout starts with the copy's path and stderr holds only the
        // success message.
        const std::string archive = folder / "Archiv M\xC3\xBCller 'O\"Neil";
        testing::MakeArchive(archive, 3);
        const testing::ProgramRun run = testing::RunProgram(
            {.Arguments = {archive}, .Environment = {{"LC_ALL", locale}}}, folder.Path());
        EXPECT_EQ(run.ExitCode(), 0) << run.Errors;
        EXPECT_TRUE(run.Output.starts_with(archive + "_Anonymous_")) << run.Output;
        EXPECT_EQ(run.Errors, std::string(messages::kSuccess) + "\n");
    }
}

TEST_F(UnfinishedCopyTest, APathTheEngineCannotTakeIsRefusedBeforeAnyCopy) {
    const std::string archive = folder_ / "Archiv \xFC"; // Windows-1252, not UTF-8
    testing::MakeArchive(Archive(), 2);
    fs::rename(Archive(), archive);
    host_ = testing::RecordingHost(archive);
    AnonymisationRun run(host_, Settings());
    run.Execute();
    ASSERT_EQ(host_.Messages.size(), 1u);
    // A path that is not valid UTF-8 is refused with kPathNotUsable alone, and no copy folder of
    // either kind is made.
    EXPECT_EQ(host_.Messages[0].Text, messages::kPathNotUsable);
    EXPECT_TRUE(CopyNames().empty());
}

} // namespace
} // namespace kestrin
