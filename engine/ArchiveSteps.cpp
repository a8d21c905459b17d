/*
 * Holds the run's first steps, which Travel calls in order. Each step returns no result to go on,
 * or a result that ends the run. The steps share what they find through the RunJourney: the real
 * archive, the copy's folder names, the database's name, the copy folder and the rest-of-copy
 * worker. Refusals up to CheckEngine come before anything is copied; CheckCopiedDatabase removes
 * the copy it refuses.
 */
#include "engine/ArchiveSteps.h"

#include "copydb/ArchiveDatabaseFile.h"
#include "copydb/DatabaseMessages.h"
#include "engine/CopyStep.h"
#include "engine/EngineCheck.h"
#include "engine/FolderChecks.h"
#include "engine/Messages.h"
#include "engine/RunJourney.h"
#include "firebird/DatabaseFileLock.h"
#include "support/FileSystem.h"
#include "support/ProgramFolder.h"
#include "text/FixedDateFormat.h"
#include "text/ShownText.h"
#include "text/Text1252.h"

#include <utility>

namespace kestrin {

StepResult CheckFolder(RunContext& context) {
    const FolderCheck check = CheckArchiveFolder(context.Host.CurrentFolder(), context.Settings);
    // A refused folder returns before Busy is set or the controls are touched, so Execute's
    // cleanup leaves the host idle as it was.
    if (!check.Error.empty()) {
        return RefusedResult(check.Error);
    }
    context.Journey.RealArchive = check.RealFolder;
    context.Journey.Report.StartTime = ToUtf8(FormatFixedDateTime(context.Settings.Clock()));
    // Busy makes Execute's cleanup call RestoreIdle, which enables the controls again.
    context.Journey.Busy = true;
    context.Journey.Progress.Start();
    context.Host.SetControlsEnabled(false);
    context.Host.SetStatusText(messages::kStatusCopying);
    context.Journey.Progress.Enter(RunPhase::Copy);
    return std::nullopt;
}

StepResult NameCopy(RunContext& context) {
    RunJourney& run = context.Journey;
    // The copy's names come from the real archive path and a time stamp of the settings' clock.
    run.Folders =
        CopyFoldersFor(run.RealArchive, ToUtf8(CopyFolderTimeStamp(context.Settings.Clock())));
    if (const std::string refusal = CheckCopyNames(run.Folders); !refusal.empty()) {
        return RefusedResult(refusal);
    }
    return std::nullopt;
}

StepResult CheckTemporaryPlaces(RunContext& context) {
    if (const std::string refusal = kestrin::CheckTemporaryFolders(context.Journey.Folders.Archive);
        !refusal.empty()) {
        return RefusedResult(refusal);
    }
    return std::nullopt;
}

StepResult FindDatabase(RunContext& context) {
    const std::optional<std::string> database = FindDatabaseFile(context.Journey.RealArchive);
    if (!database) {
        return RefusedResult(messages::kNoDatabase);
    }
    context.Journey.DatabaseName = *database;
    return std::nullopt;
}

StepResult CheckEngine(RunContext& context) {
    if (const std::string refusal =
            CheckArchiveEngine(context.Journey.Folders.Archive + context.Journey.DatabaseName,
                               context.Settings.ProgramFolder + kServerLibrary);
        !refusal.empty()) {
        return RefusedResult(refusal);
    }
    return std::nullopt;
}

StepResult CopyDatabaseFile(RunContext& context) {
    RunJourney& run = context.Journey;
    const TimedSection timed(run.Timings.Copy);
    const std::string original = run.Folders.Archive + run.DatabaseName;
    // Held while the archive is copied: no engine opens its database meanwhile.
    const std::optional<firebird::DatabaseFileLock> lock =
        firebird::DatabaseFileLock::TryTake(original);
    if (!lock) {
        return RefusedResult(std::string(messages::kDatabaseInUse) + "\n" + ShownName(original) +
                             "\n" + messages::kCloseTheProgram);
    }
    // A stop here comes before CopyFolder is set, so no copy is named or removed.
    context.StopIfAsked();
    // CopyFolder is set before copying starts, so a failure or stop during the copy still knows
    // which folder holds the partial copy.
    run.CopyFolder = ExcludeTrailingDelimiter(run.Folders.Work);
    if (const std::string error = CopyArchiveDatabase(
            *context.Settings.Disk, run.Folders, run.DatabaseName,
            [&run](std::int64_t done, std::int64_t size) {
                // The fraction is bytes done over size, for example 250 of 1000 giving 0.25.
                run.Progress.Advance(RunPhase::Copy, static_cast<double>(done) / size);
            });
        !error.empty()) {
        // When the failed copy left no folder behind, CopyFolder is cleared so that nothing later
        // names a folder that is gone.
        if (!DirectoryExists(run.CopyFolder)) {
            run.CopyFolder.clear(); // the copy removed what it had made
        }
        return RefusedResult(error);
    }
    run.Progress.Advance(RunPhase::Copy, 1);
    return std::nullopt;
}

// The rest of the archive is copied while the run works on the database.
StepResult StartRestOfCopy(RunContext& context) {
    // Each file the side copy finishes gives the run a FileCopied point through the context.
    context.Journey.RestOfCopy =
        std::make_unique<RestOfArchiveCopy>(context.Settings.Disk, context.Journey.Folders,
                                            [&context] { context.AtPoint(RunPoint::FileCopied); });
    context.Journey.OpenStart = std::chrono::steady_clock::now();
    return std::nullopt;
}

StepResult CheckCopiedDatabase(RunContext& context) {
    if (const std::string refusal =
            RefusalOfCopiedDatabase(context.Journey.Folders, context.Journey.DatabaseName);
        !refusal.empty()) {
        // Unlike the earlier refusals, this one comes after the database was copied, so it removes
        // the copy.
        return RefuseAndRemoveCopy(context, refusal);
    }
    return std::nullopt;
}

} // namespace kestrin
