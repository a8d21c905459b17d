#include "engine/RunStep.h"

#include "engine/Messages.h"
#include "engine/RunJourney.h"
#include "support/StopSignals.h"
#include "text/FixedDateFormat.h"
#include "text/ShownText.h"
#include "text/Text1252.h"

namespace kestrin {

void RunContext::Checkpoint(RunPoint point) const {
    if (Settings.Checkpoint) {
        Settings.Checkpoint(point);
    }
}

void RunContext::AtPoint(RunPoint point) const {
    Checkpoint(point);
    StopIfAsked();
}

void RunContext::StopIfAsked() const {
    int signal = StopSignalReceived();
    if (signal == 0) {
        signal = StopRequest.load();
    }
    if (signal != 0) {
        throw RunStopped(messages::kRunStopped, signal);
    }
}

void AwaitSeal(RunJourney& journey) {
    if (journey.Sealing) {
        const std::unique_ptr<BackgroundTask<bool>> sealing = std::move(journey.Sealing);
        sealing->Wait();
    }
}

RunResult RefuseAndRemoveCopy(const RunContext& context, const std::string& text) {
    RunJourney& journey = context.Journey;
    journey.EndSideWork(); // nothing more is copied into, read from or synced of what is removed
    // The key of a copy that is gone would only hold the original names.
    journey.Patients.Key.clear();
    const bool removed = context.Settings.Disk->Remove(journey.CopyFolder);
    RunResult result = RefusedResult(
        text + "\n" + (removed ? messages::kUnfinishedCopyRemoved : messages::kUnfinishedCopy) +
        ShownName(journey.CopyFolder));
    if (removed) {
        journey.CopyFolder.clear();
    }
    result.CopyFolder = journey.CopyFolder;
    return result;
}

std::string WriteRunReport(const RunContext& context, const std::string& outcome) {
    RunJourney& run = context.Journey;
    if (run.ReportWritten) {
        return {};
    }
    AwaitSeal(run);
    run.Originals.Seal(); // only sealed values are masked, and the scan may not have got so far
    run.Report.Outcome = outcome;
    run.Report.EndTime = ToUtf8(FormatFixedDateTime(context.Settings.Clock()));
    RecordPatients(run.Report, run.Patients);
    const std::string reason = context.Settings.Disk->WriteNewFile(
        run.ReportPath, ReportText(run.Report, run.Originals), 0644);
    run.ReportWritten = reason.empty();
    return reason;
}

} // namespace kestrin
