#pragma once

#include "engine/RunHost.h"
#include "engine/RunResult.h"
#include "engine/RunSettings.h"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrin {

struct RunJourney;

// A stop signal, or a stop asked for, ended the run at a safe point; the program ends with
// 128 + Signal.
class RunStopped : public std::runtime_error {
public:
    RunStopped(const std::string& text, int signal) : std::runtime_error(text), Signal(signal) {}
    int Signal;
};

// What every step of a run works with.
struct RunContext {
    RunHost& Host;
    const RunSettings& Settings;
    RunJourney& Journey;
    const std::atomic<int>& StopRequest; // a signal's number, as a stop signal would give it

    void Checkpoint(RunPoint point) const; // a test's
    // A safe point: ends the run by throwing RunStopped when a stop signal came or a stop was
    // asked for.
    void StopIfAsked() const;
    void AtPoint(RunPoint point) const; // a test's checkpoint, then a safe point
};

// A step either lets the run go on (nothing) or ends it with the run's result.
using StepResult = std::optional<RunResult>;

// The original values' search, made on a thread of its own, is ready.
void AwaitSeal(RunJourney& journey);

// A copy that failed holds nothing the user needs: it goes, and the key with it.
RunResult RefuseAndRemoveCopy(const RunContext& context, const std::string& text);

// Writes the report once, at the first way out that reaches it; empty, or why it could not.
std::string WriteRunReport(const RunContext& context, const std::string& outcome);

} // namespace kestrin
