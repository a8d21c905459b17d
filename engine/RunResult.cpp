/*
 * Builds a RunResult for each way a run can end and maps a result to a message box kind, an exit
 * status and the report's outcome text. The failing results share FailedResult, so their message's
 * last line names the unfinished copy and CopyFolder holds it.
 */
#include "engine/RunResult.h"

#include "check/CopyCheck.h"
#include "engine/Messages.h"
#include "text/ShownText.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace kestrin {

RunResult RefusedResult(std::string message) {
    RunResult result;
    result.Outcome = RunOutcome::Refused;
    result.Message = std::move(message);
    return result;
}

RunResult FailedResult(const std::string& message, const std::string& unfinishedCopy) {
    RunResult result;
    result.Outcome = RunOutcome::Failed;
    // The copy's name goes on its own last line after the fixed text, whatever the first lines
    // say.
    result.Message = message + "\n" + messages::kUnfinishedCopy + ShownName(unfinishedCopy);
    result.CopyFolder = unfinishedCopy;
    return result;
}

RunResult NotRenamedResult(int error, const std::string& finalName,
                           const std::string& unfinishedCopy) {
    // EEXIST gets its own fixed text; any other errno gets strerror's text after kNotRenamed. The
    // final name follows on the next line.
    const std::string why = error == EEXIST
                                ? std::string(messages::kFinalNameTaken)
                                : messages::kNotRenamed + std::string(std::strerror(error));
    return FailedResult(why + "\n" + finalName, unfinishedCopy);
}

RunResult StoppedResult(int signal, const std::string& unfinishedCopy) {
    // Built as a failure so it carries the same copy line, then given its own outcome and signal.
    RunResult result = FailedResult(messages::kRunStopped, unfinishedCopy);
    result.Outcome = RunOutcome::Stopped;
    result.Signal = signal;
    return result;
}

RunResult FinishedResult(const CopyCheckResult& check, const OriginalIdentities& originals,
                         const std::string& copyFolder, const std::string& reportPath) {
    RunResult result;
    result.CopyFolder = copyFolder;
    result.ReportPath = reportPath;
    // A clean check gives the success text only; findings give each masked line and then the
    // report's path.
    if (check.Clean()) {
        result.Outcome = RunOutcome::Finished;
        result.Message = messages::kSuccess;
        return result;
    }
    result.Outcome = RunOutcome::FinishedWithFindings;
    result.Message = messages::kWarningFound;
    for (const std::string& line : check.Lines(&originals)) {
        result.Message += "\n" + line;
    }
    result.Message += std::string("\n") + messages::kReport + ShownName(reportPath);
    return result;
}

MessageKind BoxKind(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Finished:
        return MessageKind::Information;
    case RunOutcome::FinishedWithFindings:
        return MessageKind::Warning;
    // Busy, Refused, Failed and Stopped all show as an error.
    default:
        return MessageKind::Error;
    }
}

int ExitStatus(const RunResult& result) {
    switch (result.Outcome) {
    case RunOutcome::Finished:
        return 0;
    case RunOutcome::FinishedWithFindings:
        return 4;
    case RunOutcome::Stopped:
        // For example, signal 2 gives 130.
        return 128 + result.Signal;
    default:
        return 1;
    }
}

std::string ReportOutcome(const RunResult& result) {
    switch (result.Outcome) {
    case RunOutcome::Finished:
        return "finished";
    case RunOutcome::FinishedWithFindings:
        return "finished, but some of it still identifies patients";
    default:
        // Only the message's first line is kept; with no newline, find returns npos and the whole
        // message is kept.
        return "incomplete: " + result.Message.substr(0, result.Message.find('\n'));
    }
}

} // namespace kestrin
