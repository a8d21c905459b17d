#include "engine/FinishSteps.h"

#include "copydb/CopyConnectionParts.h"
#include "engine/Messages.h"
#include "engine/RunJourney.h"
#include "engine/SortFailure.h"
#include "firebird/DatabaseError.h"
#include "support/FileSystem.h"
#include "text/ShownText.h"

#include <utility>

namespace kestrin {

// The files are final once scanned: they are put on disk, and checked, while the database is
// written afresh; the last sync then has little left to wait for.
StepResult AwaitRestOfCopy(RunContext& context) {
    RunJourney& run = context.Journey;
    {
        const TimedSection timed(run.Timings.Copy);
        run.RestOfCopy->Wait();
    }
    run.WriteBack = std::make_unique<BackgroundTask<std::string>>(
        [disk = context.Settings.Disk, work = run.Folders.Work](const std::stop_token&) {
            return disk->Sync(work);
        });
    AwaitSeal(context.Journey);
    const std::string archive = ExcludeTrailingDelimiter(run.Folders.Archive);
    run.RebuildNames = RebuildFilesFor(run.Folders.Work);
    run.Check = std::make_unique<CopyCheck>(
        run.Folders.Work, run.DatabaseName, archive.substr(archive.rfind('/') + 1),
        std::vector<std::string>{run.RebuildNames.Rebuilt, run.RebuildNames.Backup}, run.Originals);
    return std::nullopt;
}

StepResult Rebuild(RunContext& context) {
    RunJourney& run = context.Journey;
    const TimedSection timed(run.Timings.Rebuild);
    run.Progress.Enter(RunPhase::Rebuild);
    run.Connection.Close();
    context.StopIfAsked();
    const std::string database = run.Folders.Work + run.DatabaseName;
    if (const std::string refusal = RoomForRebuild(*context.Settings.Disk, database);
        !refusal.empty()) {
        return FailedResult(refusal, run.CopyFolder);
    }
    try {
        RebuildCopyDatabase({run.Connection.LibraryName(), database, run.Administration.Modes,
                             run.RowTotal, run.RebuildNames},
                            [&] {
                                run.Progress.Advance(RunPhase::Rebuild, 0.5);
                                context.AtPoint(RunPoint::BackupWritten);
                            });
    } catch (const firebird::EDatabaseError& error) {
        if (!error.SortFailed()) {
            throw;
        }
        return FailedResult(SortFailureText(messages::kRebuildSortFailed, error.what()),
                            run.CopyFolder);
    }
    run.Progress.Advance(RunPhase::Rebuild, 1);
    return std::nullopt;
}

StepResult CheckCopy(RunContext& context) {
    RunJourney& run = context.Journey;
    context.StopIfAsked();
    const TimedSection timed(run.Timings.Check);
    run.Progress.Enter(RunPhase::Check);
    context.Checkpoint(RunPoint::CheckStarted);
    run.Connection.ReopenForCheck();
    run.Report.Check = run.Check->Finish(run.Connection.Inside().FIBDatabase1);
    run.Connection.Close();
    run.Progress.Advance(RunPhase::Check, 1);
    return std::nullopt;
}

StepResult Sync(RunContext& context) {
    RunJourney& run = context.Journey;
    context.StopIfAsked();
    const TimedSection timed(run.Timings.Sync);
    run.Progress.Enter(RunPhase::Sync);
    // The early write-back's failure counts as the last sync's would.
    std::string reason = run.WriteBack->Wait();
    if (reason.empty()) {
        reason = context.Settings.Disk->Sync(run.Folders.Work);
    }
    if (!reason.empty()) {
        return FailedResult("The anonymised copy could not be put on disk: " + reason,
                            run.CopyFolder);
    }
    run.Progress.Advance(RunPhase::Sync, 1);
    return std::nullopt;
}

// The report is in place before the final name: a kill in between leaves an unfinished copy,
// never a finished-looking one without its report.
StepResult WriteFinalReport(RunContext& context) {
    RunJourney& run = context.Journey;
    context.StopIfAsked();
    run.Report.CopyFolder = ExcludeTrailingDelimiter(run.Folders.Final);
    run.Finished =
        FinishedResult(*run.Report.Check, run.Originals, run.Report.CopyFolder, run.ReportPath);
    if (const std::string reason = WriteRunReport(context, ReportOutcome(*run.Finished));
        !reason.empty()) {
        const std::string path = std::exchange(run.ReportPath, {});
        return FailedResult(messages::kReportNotWritten + ShownName(path) + ": " + reason,
                            run.CopyFolder);
    }
    return std::nullopt;
}

// Success is told only for a copy that was rebuilt, checked, put on disk and given its name.
StepResult Rename(RunContext& context) {
    RunJourney& run = context.Journey;
    const std::string& finalName = run.Finished->CopyFolder;
    if (const int error =
            context.Settings.Disk->RenameWithoutReplacing(run.Folders.Work, finalName);
        error != 0) {
        context.Settings.Disk->Remove(run.ReportPath);
        run.ReportWritten = false;
        run.Report.CopyFolder = run.CopyFolder;
        return NotRenamedResult(error, finalName, run.CopyFolder);
    }
    run.CopyFolder = finalName;
    context.Checkpoint(RunPoint::Renamed); // too late for a stop: the copy is finished
    if (const std::string reason = context.Settings.Disk->SyncEntries(ParentOf(run.Folders.Final));
        !reason.empty()) {
        // Finished all the same: only a power cut in the next moments could undo the new name.
        context.Host.ShowMessage(MessageKind::Error, messages::kNameNotDurable + reason);
    }
    return *run.Finished;
}

} // namespace kestrin
