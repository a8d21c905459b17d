#include "engine/RunResult.h"

namespace kestrin {

MessageKind BoxKind(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Finished:
        return MessageKind::Information;
    case RunOutcome::FinishedWithFindings:
        return MessageKind::Warning;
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
        return "incomplete: " + result.Message.substr(0, result.Message.find('\n'));
    }
}

} // namespace kestrin
