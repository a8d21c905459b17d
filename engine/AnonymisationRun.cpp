#include "engine/AnonymisationRun.h"

#include "engine/ArchiveSteps.h"
#include "engine/DatabaseSteps.h"
#include "engine/DiskFull.h"
#include "engine/FinishSteps.h"
#include "engine/FolderChecks.h"
#include "engine/Messages.h"
#include "engine/RunJourney.h"
#include "firebird/DatabaseError.h"
#include "support/Cleanup.h"
#include "text/FixedDateFormat.h"
#include "text/ShownText.h"
#include "text/Text1252.h"

#include <stdexcept>
#include <utility>

namespace kestrin {

AnonymisationRun::AnonymisationRun(RunHost& host, RunSettings settings)
    : host_(host), settings_(std::move(settings)),
      journey_(std::make_unique<RunJourney>(settings_, host_)) {}

AnonymisationRun::~AnonymisationRun() = default;

const RunTimings& AnonymisationRun::Timings() const {
    return journey_->Timings;
}

const std::vector<IdentityKeyEntry>& AnonymisationRun::IdentityKey() const {
    return journey_->Patients.Key;
}

RunResult AnonymisationRun::Execute() {
    if (FActiveSemaphore) {
        return {};
    }
    FActiveSemaphore = true;
    const FlagRelease release(FActiveSemaphore);
    journey_ = std::make_unique<RunJourney>(settings_, host_);
    return WithCleanup([&] { return Conclude(Travel()); },
                       [&] {
                           stopRequest_ = 0; // asked of this run alone
                           if (journey_->Busy) {
                               RestoreIdle();
                           }
                       });
}

// Every step of a run, in order: the first that ends the run gives its result.
RunResult AnonymisationRun::Travel() {
    RunContext context{host_, settings_, *journey_, stopRequest_};
    for (const auto step :
         {CheckFolder, NameCopy, CheckTemporaryPlaces, FindDatabase, CheckEngine}) {
        if (StepResult refused = step(context)) {
            return std::move(*refused);
        }
    }
    try {
        for (const auto step : {CopyDatabaseFile, StartRestOfCopy, CheckCopiedDatabase, Connect,
                                CheckExternalTables, ReadColumns, CountRows, Scan, AwaitRestOfCopy,
                                Rebuild, CheckCopy, Sync, WriteFinalReport, Rename}) {
            if (StepResult ended = step(context)) {
                journey_->EndSideWork();
                return std::move(*ended);
            }
        }
        throw std::logic_error("The run went through every step without an outcome.");
    } catch (...) {
        journey_->EndSideWork();
        return ResultOfFailure(std::current_exception(), context);
    }
}

RunResult AnonymisationRun::ResultOfFailure(const std::exception_ptr& failure,
                                            const RunContext& context) {
    RunJourney& run = *journey_;
    const auto fullDisk = [&](const std::exception& error) {
        // As for a copy that failed: the copy goes, which gives the disk its room back; the
        // report is tried all the same.
        try {
            run.Connection.Close();
        } catch (const std::exception&) { // NOLINT(bugprone-empty-catch)
            // Detaching may need the room that is missing; the copy it leaves goes all the same.
        }
        return RefuseAndRemoveCopy(context, std::string(messages::kCopyFailed) + "\n" +
                                                error.what() + "\n" + DiskFullLine(run.CopyFolder));
    };
    const auto passOn = [&](const std::exception& error) {
        if (!run.ReportPath.empty()) {
            TellReportFailure(WriteRunReport(context, std::string("incomplete: ") + error.what()));
        }
        if (run.CopyFolder.empty()) {
            std::rethrow_exception(failure);
        }
        // The program's general handler reports it; its box names the unfinished copy too.
        throw std::runtime_error(std::string(error.what()) + "\n" + messages::kUnfinishedCopy +
                                 ShownName(run.CopyFolder));
    };
    const auto removedCopy = [&](const std::string& text) {
        // As for a copy that failed at once: the copy is removed, and no report stands beside it.
        run.Connection.Close();
        run.ReportPath.clear();
        return RefuseAndRemoveCopy(context, text);
    };
    try {
        std::rethrow_exception(failure);
    } catch (const RunStopped& stop) {
        return StoppedResult(stop.Signal, run.CopyFolder);
    } catch (const CopyFailed& copy) {
        return removedCopy(copy.what());
    } catch (const firebird::EDatabaseError& error) {
        // The engine looks for a character set only where it first compares or indexes a text,
        // whichever step that is; nothing done on the copy can mend it, so the copy goes.
        if (error.CharacterSetMissing() && !run.CopyFolder.empty()) {
            return removedCopy(std::string(messages::kCharacterSetMissing) + "\n" + error.what());
        }
        if (IsDiskFull(error) && !run.CopyFolder.empty()) {
            return fullDisk(error);
        }
        passOn(error);
    } catch (const std::exception& error) {
        if (IsDiskFull(error) && !run.CopyFolder.empty()) {
            return fullDisk(error);
        }
        passOn(error);
    }
    std::rethrow_exception(failure); // of no kind the run knows
}

RunResult AnonymisationRun::Conclude(RunResult result) {
    RunJourney& run = *journey_;
    const RunContext context{host_, settings_, run, stopRequest_};
    const std::string reportFailure =
        run.ReportPath.empty() ? "" : WriteRunReport(context, ReportOutcome(result));
    if (run.ReportWritten) {
        result.ReportPath = run.ReportPath;
    }
    const std::string keyFailure =
        settings_.WriteKey && !run.Patients.Key.empty() ? settings_.WriteKey(run.Patients.Key) : "";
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
        host_.ShowMessage(MessageKind::Error, messages::kReportNotWritten +
                                                  ShownName(journey_->ReportPath) + ": " + reason);
    }
}

void AnonymisationRun::RestoreIdle() {
    AwaitSeal(*journey_); // nothing of the run works on once it has ended
    // The window comes back to idle even when the database part fails; that error still passes on.
    WithCleanup([&] { journey_->Connection.CloseAfterRun(); },
                [&] {
                    host_.SetControlsEnabled(true);
                    host_.SetProgressPosition(0);
                    host_.SetStatusText(messages::kStatusIdle);
                });
}

} // namespace kestrin
