/*
 * Each step returns no result to let the run go on, or a result that ends it. Where a step fails
 * but keeps the unfinished copy, it first waits for the rest-of-archive copy thread, so the copy
 * left behind is whole. Refusals go through RefuseAndRemoveCopy instead. The steps fill the
 * journey's connection, columns, row total, report fields and timings in that order for later
 * steps.
 */
#include "engine/DatabaseSteps.h"

#include "copydb/CopyAdministration.h"
#include "engine/Messages.h"
#include "engine/RunJourney.h"
#include "engine/ScanStep.h"
#include "support/FileSystem.h"
#include "support/ProgramFolder.h"
#include "text/ShownText.h"

#include <utility>

namespace kestrin {

StepResult Connect(RunContext& context) {
    RunJourney& run = context.Journey;
    // The database opened is the copy's, in the work folder; the archive itself is only read.
    const CopyConnection::Opening opening = run.Connection.Open(
        context.Settings.ProgramFolder + kServerLibrary, run.Folders.Work + run.DatabaseName);
    if (opening.Error) {
        run.RestOfCopy->Wait(); // the unfinished copy is kept whole
        return FailedResult(std::string(messages::kNoConnection) + "\n" + *opening.Error,
                            run.CopyFolder);
    }
    run.Administration = opening.Administration;
    return std::nullopt;
}

StepResult CheckExternalTables(RunContext& context) {
    // The refusal names the archive's database path, the one the user knows.
    if (const std::string refusal =
            RefusalOfExternalTables(context.Journey.Administration,
                                    context.Journey.Folders.Archive + context.Journey.DatabaseName);
        !refusal.empty()) {
        return RefuseAndRemoveCopy(context, refusal);
    }
    return std::nullopt;
}

StepResult ReadColumns(RunContext& context) {
    RunJourney& run = context.Journey;
    run.Columns = run.Connection.ReadColumns();
    if (!run.Columns.Missing.empty()) {
        // Closed first, so the copy can be removed while no attachment holds it.
        run.Connection.Close();
        return RefuseAndRemoveCopy(context, std::string(messages::kNotAnArchive) + "\n" +
                                                ShownName(run.Folders.Archive + run.DatabaseName) +
                                                ": " + run.Columns.Missing + ".");
    }
    return std::nullopt;
}

StepResult CountRows(RunContext& context) {
    RunJourney& run = context.Journey;
    {
        const TimedSection timed(run.Timings.Count);
        run.RowTotal = run.Connection.CountRows();
    }
    // An archive with no rows fails, but its copy is kept.
    if (run.RowTotal < 1) {
        run.RestOfCopy->Wait();
        return FailedResult(messages::kNoTests, run.CopyFolder);
    }
    run.Report.ArchiveFolder = ExcludeTrailingDelimiter(run.Folders.Archive);
    run.Report.CopyFolder = run.CopyFolder;
    run.Report.Rows = run.RowTotal;
    run.ReportPath = run.Folders.Report;
    // The open time runs from the journey's start mark up to after the count.
    run.Timings.Open += std::chrono::steady_clock::now() - run.OpenStart;
    return std::nullopt;
}

StepResult Scan(RunContext& context) {
    RunJourney& run = context.Journey;
    ScanStep scan(context.Host, run.Progress, run.Connection, run.Patients, run.Originals,
                  run.Timings, [&context](RunPoint point) { context.AtPoint(point); });
    // The scan gets a wait that gives up once its stop token is asked, and a callback that starts
    // sealing the originals on a background task.
    if (std::optional<std::string> failure = scan.Run(
            run.RowTotal, run.Folders.Work, run.Columns,
            [&run](const std::stop_token& stop) { run.RestOfCopy->Wait(stop); },
            // The check's search is made from them while the scan goes on.
            [&run] {
                run.Sealing =
                    std::make_unique<BackgroundTask<bool>>([&run](const std::stop_token&) {
                        run.Originals.Seal();
                        return true;
                    });
            })) {
        run.RestOfCopy->Wait();
        return FailedResult(*failure, run.CopyFolder);
    }
    return std::nullopt;
}

} // namespace kestrin
