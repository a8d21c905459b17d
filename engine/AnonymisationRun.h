#pragma once

#include "engine/RunHost.h"
#include "engine/RunResult.h"
#include "engine/RunSettings.h"
#include "engine/RunStep.h"
#include "identity/IdentityKey.h"
#include "support/RunTimings.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrin {

struct RunJourney;

// The anonymisation run: copies the archive folder beside itself and anonymises the copy.
class AnonymisationRun {
public:
    AnonymisationRun(RunHost& host, RunSettings settings);
    ~AnonymisationRun();
    AnonymisationRun(const AnonymisationRun&) = delete;
    AnonymisationRun& operator=(const AnonymisationRun&) = delete;

    // One run on the host's current folder; a call while a run is in progress returns Busy at
    // once. An unexpected error passes out, its text naming the unfinished copy.
    RunResult Execute();

    bool Running() const { return FActiveSemaphore; }
    // From any thread: the run ends at its next safe point as for a stop signal of this number.
    void RequestStop(int signal) { stopRequest_ = signal; }
    // Of the last run, kept until the next one begins.
    const RunTimings& Timings() const;
    const std::vector<IdentityKeyEntry>& IdentityKey() const;

private:
    RunResult Travel();
    // The expected failures that reach the road as exceptions (a stop, the rest of the copy, a
    // full disk, a missing character set) as the run's result; anything else passes on.
    RunResult ResultOfFailure(const std::exception_ptr& failure, const RunContext& context);
    // The one place where a run's message is shown, its report finished and its key written.
    RunResult Conclude(RunResult result);
    void TellReportFailure(const std::string& reason);
    void RestoreIdle();

    RunHost& host_;
    RunSettings settings_;
    bool FActiveSemaphore = false;
    std::atomic<int> stopRequest_{0};
    std::unique_ptr<RunJourney> journey_; // what one run holds, made afresh for each
};

} // namespace kestrin
