#pragma once

#include "engine/RunHost.h"

#include <string>

namespace kestrin {

enum class RunOutcome {
    Busy,                 // another run was in progress: nothing happened, nothing is shown
    Refused,              // a check failed; nothing of the archive was anonymised
    Failed,               // the run ended with an error message; the copy is unfinished
    Stopped,              // a stop signal ended the run at a safe point
    Finished,             // the copy went through every step and nothing identifies a patient
    FinishedWithFindings, // the copy went through every step, but some of it identifies patients
};

// How a run ended: the message box, the console's exit status and the report's outcome line all
// come from it.
struct RunResult {
    RunOutcome Outcome = RunOutcome::Busy;
    std::string Message;    // as shown, its last line naming an unfinished copy where there is one
    std::string CopyFolder; // the finished or unfinished copy, no trailing delimiter; empty: none
    std::string ReportPath; // empty when the run wrote none
    int Signal = 0;         // the stop signal, for Stopped
};

class OriginalIdentities;
struct CopyCheckResult;

RunResult RefusedResult(std::string message);
// The message's last line names the unfinished copy (no trailing delimiter).
RunResult FailedResult(const std::string& message, const std::string& unfinishedCopy);
// A copy that went through every step but could not take its final name (error: errno).
RunResult NotRenamedResult(int error, const std::string& finalName,
                           const std::string& unfinishedCopy);
// "The run was stopped." and the unfinished copy.
RunResult StoppedResult(int signal, const std::string& unfinishedCopy);
// A copy that went through every step: the success text, or the findings with every original
// value in their places masked and the report's path.
RunResult FinishedResult(const CopyCheckResult& check, const OriginalIdentities& originals,
                         const std::string& copyFolder, const std::string& reportPath);

MessageKind BoxKind(RunOutcome outcome);

// 0 success, 1 refused or failed, 4 findings, 128 + the signal when stopped.
int ExitStatus(const RunResult& result);

// The report's "Outcome:" line.
std::string ReportOutcome(const RunResult& result);

} // namespace kestrin
