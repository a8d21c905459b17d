#include "engine/AnonymisationRun.h"

#include "check/CopyCheck.h"
#include "check/OriginalIdentities.h"
#include "copydb/ArchiveDatabaseFile.h"
#include "copydb/CopyConnectionParts.h"
#include "copydb/DatabaseMessages.h"
#include "copydb/RebuildStep.h"
#include "engine/CopyStep.h"
#include "engine/DiskFull.h"
#include "engine/EngineCheck.h"
#include "engine/FolderChecks.h"
#include "engine/Messages.h"
#include "engine/RunReport.h"
#include "engine/RunStopped.h"
#include "engine/ScanStep.h"
#include "engine/SortFailure.h"
#include "firebird/DatabaseError.h"
#include "firebird/DatabaseFileLock.h"
#include "identity/PatientIdentity.h"
#include "support/BackgroundTask.h"
#include "support/Cleanup.h"
#include "support/FileSystem.h"
#include "support/FixedDateFormat.h"
#include "support/ProgramFolder.h"
#include "support/ShownText.h"
#include "support/StopSignals.h"
#include "support/Text1252.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

namespace kestrin {
namespace {

constexpr int kConnectPauseMs = 20;

} // namespace

AnonymisationRun::AnonymisationRun(RunHost& host, RunSettings settings)
    : host_(host), settings_(std::move(settings)), state_(std::make_unique<PatientRunState>()),
      originals_(std::make_unique<OriginalIdentities>()), report_(std::make_unique<RunReport>()),
      connection_(std::make_unique<CopyConnection>()) {}

AnonymisationRun::~AnonymisationRun() = default;

const std::vector<IdentityKeyEntry>& AnonymisationRun::IdentityKey() const {
    return state_->Key;
}

RunResult AnonymisationRun::Execute() {
    if (FActiveSemaphore) {
        return {};
    }
    FActiveSemaphore = true;
    const FlagRelease release(FActiveSemaphore);
    *state_ = PatientRunState{};
    state_->KeepKey = settings_.KeepIdentityKey;
    UseEarlierIdentities(*state_, settings_.EarlierKey);
    state_->Fault = settings_.Fault;
    timings_ = RunTimings{};
    copyFolder_.clear();
    reportPath_.clear();
    reportWritten_ = false;
    *originals_ = OriginalIdentities{};
    *report_ = RunReport{};

    const FolderCheck check = CheckArchiveFolder(host_.CurrentFolder(), settings_);
    if (!check.Error.empty()) {
        return Conclude(RefusedResult(check.Error));
    }
    host_.SetProgressPosition(0);
    report_->StartTime = ToUtf8(FormatFixedDateTime(settings_.Clock()));
    host_.SetControlsEnabled(false);
    host_.SetBusyCursor(true);
    host_.SetStatusText(messages::kStatusCopying);
    host_.ProcessPendingEvents();
    return WithCleanup([&] { return Road(check.RealFolder); }, [&] { RestoreIdle(); });
}

RunResult AnonymisationRun::Road(const std::string& sourceFolder) {
    folders_ = CopyFoldersFor(sourceFolder, ToUtf8(CopyFolderTimeStamp(settings_.Clock())));
    if (const std::string refusal = CheckCopyNames(folders_); !refusal.empty()) {
        return Conclude(RefusedResult(refusal));
    }
    if (const std::string refusal = CheckTemporaryFolders(folders_.Archive); !refusal.empty()) {
        return Conclude(RefusedResult(refusal));
    }
    const std::optional<std::string> database = FindDatabaseFile(sourceFolder);
    if (!database) {
        return Conclude(RefusedResult(messages::kNoDatabase));
    }
    databaseName_ = *database;
    if (const std::string refusal = CheckArchiveEngine(folders_.Archive + databaseName_,
                                                       settings_.ProgramFolder + kServerLibrary);
        !refusal.empty()) {
        return Conclude(RefusedResult(refusal));
    }
    try {
        return CopyAndAnonymise();
    } catch (const RunStopped& stop) {
        return Conclude(StoppedResult(stop.Signal, copyFolder_));
    } catch (const std::exception& error) {
        if (!reportPath_.empty()) {
            TellReportFailure(WriteReport(std::string("incomplete: ") + error.what()));
        }
        if (copyFolder_.empty()) {
            throw;
        }
        // The program's general handler reports it; its box names the unfinished copy too.
        throw std::runtime_error(std::string(error.what()) + "\n" + messages::kUnfinishedCopy +
                                 ShownName(copyFolder_));
    }
}

RunResult AnonymisationRun::CopyAndAnonymise() {
    {
        const TimedSection timed(timings_.Copy);
        // Held while the archive is copied: no engine opens its database meanwhile.
        const std::optional<firebird::DatabaseFileLock> lock =
            firebird::DatabaseFileLock::TryTake(folders_.Archive + databaseName_);
        if (!lock) {
            return Conclude(RefusedResult(std::string(messages::kDatabaseInUse) + "\n" +
                                          ShownName(folders_.Archive + databaseName_) + "\n" +
                                          messages::kCloseTheProgram));
        }
        StopIfAsked();
        copyFolder_ = ExcludeTrailingDelimiter(folders_.Work);
        if (const std::string error = CopyArchiveDatabase(folders_, databaseName_);
            !error.empty()) {
            if (!DirectoryExists(copyFolder_)) {
                copyFolder_.clear(); // the copy removed what it had made
            }
            return Conclude(RefusedResult(error));
        }
    }
    // The rest of the archive is copied while the run works on the database.
    restOfCopy_ =
        std::make_unique<RestOfArchiveCopy>(folders_, [&] { AtPoint(RunPoint::FileCopied); });
    try {
        // The copy ends, at its next file, on every way out.
        return WithCleanup([&] { return Anonymise(); }, [&] { restOfCopy_.reset(); });
    } catch (const CopyFailed& failure) {
        // As for a copy that failed at once: the copy is removed, and no report stands beside it.
        connection_->Close();
        reportPath_.clear();
        return Conclude(RefuseAndRemoveCopy(failure.what()));
    } catch (const firebird::EDatabaseError& error) {
        // The engine looks for a character set only where it first compares or indexes a text,
        // whichever step that is; nothing done on the copy can mend it, so the copy goes.
        if (!error.CharacterSetMissing()) {
            if (IsDiskFull(error)) {
                return ConcludeFullDisk(error);
            }
            throw;
        }
        connection_->Close();
        reportPath_.clear();
        return Conclude(
            RefuseAndRemoveCopy(std::string(messages::kCharacterSetMissing) + "\n" + error.what()));
    } catch (const std::exception& error) {
        if (!IsDiskFull(error)) {
            throw;
        }
        return ConcludeFullDisk(error);
    }
}

RunResult AnonymisationRun::Anonymise() {
    const auto openStart = std::chrono::steady_clock::now();
    if (const std::string refusal = RefusalOfCopiedDatabase(folders_, databaseName_);
        !refusal.empty()) {
        return Conclude(RefuseAndRemoveCopy(refusal));
    }
    const CopyConnection::Opening opening =
        connection_->Open(settings_.ProgramFolder + kServerLibrary, folders_.Work + databaseName_);
    if (opening.Error) {
        host_.SetBusyCursor(false);
        const RunResult result = ConcludeWithWholeCopy(FailedResult(
            std::string(messages::kNoConnection) + "\n" + *opening.Error, copyFolder_));
        host_.Pause(kConnectPauseMs);
        return result;
    }
    modes_ = opening.Administration.Modes;
    if (const std::string refusal =
            RefusalOfExternalTables(opening.Administration, folders_.Archive + databaseName_);
        !refusal.empty()) {
        return Conclude(RefuseAndRemoveCopy(refusal));
    }
    const DownloadsColumns columns = connection_->ReadColumns();
    if (!columns.Missing.empty()) {
        connection_->Close();
        return Conclude(RefuseAndRemoveCopy(std::string(messages::kNotAnArchive) + "\n" +
                                            ShownName(folders_.Archive + databaseName_) + ": " +
                                            columns.Missing + "."));
    }
    const std::int32_t rowTotal = [&] {
        const TimedSection timed(timings_.Count);
        return connection_->CountRows();
    }();
    if (rowTotal < 1) {
        return ConcludeWithWholeCopy(FailedResult(messages::kNoTests, copyFolder_));
    }
    report_->ArchiveFolder = ExcludeTrailingDelimiter(folders_.Archive);
    report_->CopyFolder = copyFolder_;
    report_->Rows = rowTotal;
    reportPath_ = ExcludeTrailingDelimiter(folders_.Final) + ".report.txt";
    timings_.Open += std::chrono::steady_clock::now() - openStart;
    ScanStep scan(host_, *connection_, *state_, *originals_, timings_,
                  [&](RunPoint point) { AtPoint(point); });
    if (std::optional<std::string> failure = scan.Run(
            rowTotal, folders_.Work, columns,
            [&](const std::stop_token& stop) { restOfCopy_->Wait(stop); },
            // The check's search is made from them while the scan goes on.
            [&] {
                sealing_ = std::make_unique<BackgroundTask<bool>>([&](const std::stop_token&) {
                    originals_->Seal();
                    return true;
                });
            })) {
        return ConcludeWithWholeCopy(FailedResult(*failure, copyFolder_));
    }
    return FinishCopy(rowTotal);
}

// Success is told only for a copy that was rebuilt, checked, put on disk and given its name.
RunResult AnonymisationRun::FinishCopy(std::int32_t rowTotal) {
    {
        const TimedSection timed(timings_.Copy);
        restOfCopy_->Wait();
    }
    // The files are written back while the database is rebuilt and the copy checked: the last
    // sync then has little left to wait for. Its failure counts as the last sync's would.
    BackgroundTask<std::string> writeBack(
        [&](const std::stop_token&) { return MakeDurable(folders_.Work); });
    OriginalIdentities& originals = *originals_;
    AwaitSeal();
    const std::string archive = ExcludeTrailingDelimiter(folders_.Archive);
    // The files are final once scanned: their check runs while the database is written afresh.
    const RebuildFiles rebuildFiles = RebuildFilesFor(folders_.Work);
    CopyCheck check(folders_.Work, databaseName_, archive.substr(archive.rfind('/') + 1),
                    {rebuildFiles.Rebuilt, rebuildFiles.Backup}, originals);
    {
        const TimedSection timed(timings_.Rebuild);
        connection_->Close();
        StopIfAsked();
        if (const std::string refusal = RoomForRebuild(folders_.Work + databaseName_);
            !refusal.empty()) {
            return Conclude(FailedResult(refusal, copyFolder_));
        }
        try {
            RebuildCopyDatabase({connection_->LibraryName(), folders_.Work + databaseName_, modes_,
                                 rowTotal, rebuildFiles},
                                [&] { AtPoint(RunPoint::BackupWritten); });
        } catch (const firebird::EDatabaseError& error) {
            if (!error.SortFailed()) {
                throw;
            }
            return Conclude(FailedResult(
                SortFailureText(messages::kRebuildSortFailed, error.what()), copyFolder_));
        }
    }
    StopIfAsked();
    {
        const TimedSection timed(timings_.Check);
        Checkpoint(RunPoint::CheckStarted);
        connection_->ReopenForCheck();
        report_->Check = check.Finish(connection_->Inside().FIBDatabase1);
        connection_->Close();
    }
    StopIfAsked();
    {
        const TimedSection timed(timings_.Sync);
        std::string reason = writeBack.Wait();
        if (reason.empty()) {
            reason = MakeDurable(folders_.Work);
        }
        if (!reason.empty()) {
            return Conclude(FailedResult("The anonymised copy could not be put on disk: " + reason,
                                         copyFolder_));
        }
    }
    StopIfAsked();
    const RunResult finished = FinishedResult(
        *report_->Check, originals, ExcludeTrailingDelimiter(folders_.Final), reportPath_);
    // The report is in place before the final name: a kill in between leaves an unfinished copy,
    // never a finished-looking one without its report.
    report_->CopyFolder = finished.CopyFolder;
    if (const std::string reason = WriteReport(ReportOutcome(finished)); !reason.empty()) {
        const std::string path = std::exchange(reportPath_, {});
        return Conclude(FailedResult(
            "The report could not be written: " + ShownName(path) + ": " + reason, copyFolder_));
    }
    if (const int error = RenameWithoutReplacing(folders_.Work, folders_.Final); error != 0) {
        std::remove(reportPath_.c_str());
        reportWritten_ = false;
        report_->CopyFolder = copyFolder_;
        return Conclude(NotRenamedResult(error, finished.CopyFolder, copyFolder_));
    }
    copyFolder_ = finished.CopyFolder;
    Checkpoint(RunPoint::Renamed); // too late for a stop: the copy is finished
    if (const std::string reason = MakeEntriesDurable(ParentOf(folders_.Final)); !reason.empty()) {
        // Finished all the same: only a power cut in the next moments could undo the new name.
        host_.ShowMessage(MessageKind::Error, messages::kNameNotDurable + reason);
    }
    return Conclude(finished);
}

// As for a copy that failed: the copy goes, which gives the disk its room back, and the report
// is tried all the same (its failure is told).
RunResult AnonymisationRun::ConcludeFullDisk(const std::exception& error) {
    try {
        connection_->Close();
    } catch (const std::exception&) { // NOLINT(bugprone-empty-catch)
        // Detaching may need the room that is missing; the copy it leaves goes all the same.
    }
    return Conclude(RefuseAndRemoveCopy(std::string(messages::kCopyFailed) + "\n" + error.what() +
                                        "\n" + DiskFullLine(copyFolder_)));
}

RunResult AnonymisationRun::ConcludeWithWholeCopy(RunResult result) {
    restOfCopy_->Wait();
    return Conclude(std::move(result));
}

RunResult AnonymisationRun::RefuseAndRemoveCopy(const std::string& text) {
    restOfCopy_.reset(); // nothing more is copied into what is removed
    // The key of a copy that is gone would only hold the original names.
    state_->Key.clear();
    const bool removed = RemoveTree(copyFolder_);
    RunResult result = RefusedResult(
        text + "\n" + (removed ? messages::kUnfinishedCopyRemoved : messages::kUnfinishedCopy) +
        ShownName(copyFolder_));
    if (removed) {
        copyFolder_.clear();
    }
    result.CopyFolder = copyFolder_;
    return result;
}

RunResult AnonymisationRun::Conclude(RunResult result) {
    const std::string reportFailure = reportPath_.empty() ? "" : WriteReport(ReportOutcome(result));
    if (reportWritten_) {
        result.ReportPath = reportPath_;
    }
    const std::string keyFailure =
        settings_.WriteKey && !state_->Key.empty() ? settings_.WriteKey(state_->Key) : "";
    // A stop is a user's or a logout's: no box waits for an answer; the program tells it.
    if (result.Outcome != RunOutcome::Stopped) {
        host_.ShowMessage(BoxKind(result.Outcome), result.Message);
    }
    TellReportFailure(reportFailure);
    if (!keyFailure.empty()) {
        host_.ShowMessage(MessageKind::Error, keyFailure);
    }
    return result;
}

// The copy is as good without its report; the user learns where it is missing.
void AnonymisationRun::TellReportFailure(const std::string& reason) {
    if (!reason.empty()) {
        host_.ShowMessage(MessageKind::Error, "The report could not be written: " +
                                                  ShownName(reportPath_) + ": " + reason);
    }
}

std::string AnonymisationRun::WriteReport(const std::string& outcome) {
    if (reportWritten_) {
        return {}; // written once, at the first way out that reaches it
    }
    AwaitSeal();
    originals_->Seal(); // only sealed values are masked, and the scan may not have got so far
    report_->Outcome = outcome;
    report_->EndTime = ToUtf8(FormatFixedDateTime(settings_.Clock()));
    RecordPatients(*report_, *state_);
    const std::string reason = kestrin::WriteReport(reportPath_, ReportText(*report_, *originals_));
    reportWritten_ = reason.empty();
    return reason;
}

void AnonymisationRun::AwaitSeal() {
    if (sealing_) {
        const std::unique_ptr<BackgroundTask<bool>> sealing = std::move(sealing_);
        sealing->Wait();
    }
}

void AnonymisationRun::AtPoint(RunPoint point) {
    Checkpoint(point);
    StopIfAsked();
}

void AnonymisationRun::StopIfAsked() {
    if (const int signal = StopSignalReceived(); signal != 0) {
        throw RunStopped(messages::kRunStopped, signal);
    }
}

void AnonymisationRun::RestoreIdle() {
    AwaitSeal(); // nothing of the run works on once it has ended
    // The window comes back to idle even when the database part fails; that error still passes on.
    WithCleanup([&] { connection_->CloseAfterRun(); },
                [&] {
                    host_.SetControlsEnabled(true);
                    host_.SetProgressPosition(0);
                    host_.SetStatusText(messages::kStatusIdle);
                    host_.SetBusyCursor(false);
                    host_.ProcessPendingEvents();
                });
}

} // namespace kestrin
