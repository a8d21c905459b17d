#pragma once

#include "copydb/RebuildStep.h"
#include "engine/CopyFolders.h"
#include "engine/RunHost.h"
#include "engine/RunResult.h"
#include "engine/RunSettings.h"
#include "identity/IdentityKey.h"
#include "support/RunTimings.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrin {

class CopyConnection;
class RestOfArchiveCopy;
template <typename Result> class BackgroundTask;
class OriginalIdentities;
struct PatientRunState;
struct RunReport;

// The anonymisation run: copies the archive folder beside itself and anonymises the copy.
class AnonymisationRun {
public:
    AnonymisationRun(RunHost& host, RunSettings settings);
    ~AnonymisationRun();

    // One run on the host's current folder; a call while a run is in progress returns Busy at
    // once. An unexpected error passes out, its text naming the unfinished copy.
    RunResult Execute();

    bool Running() const { return FActiveSemaphore; }
    const RunTimings& Timings() const { return timings_; }
    const std::vector<IdentityKeyEntry>& IdentityKey() const;

private:
    RunResult Road(const std::string& sourceFolder);
    RunResult CopyAndAnonymise();
    RunResult Anonymise();
    RunResult FinishCopy(std::int32_t rowTotal);
    RunResult RefuseAndRemoveCopy(const std::string& text);
    // Concludes a failure that keeps the unfinished copy once the copy holds every file.
    RunResult ConcludeWithWholeCopy(RunResult result);
    // Ends a run whose disk had no room left, at any step after the copy began.
    RunResult ConcludeFullDisk(const std::exception& error);
    // The one place where a run's message is shown and its report finished.
    RunResult Conclude(RunResult result);
    std::string WriteReport(const std::string& outcome); // empty, or why it could not be written
    void TellReportFailure(const std::string& reason);
    void Checkpoint(RunPoint point) {
        if (settings_.Checkpoint) {
            settings_.Checkpoint(point);
        }
    }
    void AtPoint(RunPoint point); // a test's checkpoint, then a stop signal's safe point
    void StopIfAsked();
    void AwaitSeal(); // the original values' search, made on a thread of its own, is ready
    void RestoreIdle();

    RunHost& host_;
    RunSettings settings_;
    bool FActiveSemaphore = false;
    std::unique_ptr<PatientRunState> state_;
    RunTimings timings_;
    CopyFolders folders_;
    std::string databaseName_;
    std::string copyFolder_; // the unfinished copy once it exists, the final one at the end
    std::string reportPath_; // set once the scan begins
    bool reportWritten_ = false;
    std::unique_ptr<OriginalIdentities> originals_; // read by the scan; masks the report
    DatabaseModes modes_;                           // the archive's, given back by the rebuild
    std::unique_ptr<RunReport> report_;
    std::unique_ptr<CopyConnection> connection_;
    std::unique_ptr<RestOfArchiveCopy> restOfCopy_; // while the run works on the database
    std::unique_ptr<BackgroundTask<bool>>
        sealing_; // of the original values, while the scan goes on
};

} // namespace kestrin
