#pragma once

#include "check/OriginalIdentities.h"
#include "copydb/DownloadsColumns.h"
#include "copydb/DownloadsTriggers.h"
#include "engine/RunProgress.h"
#include "engine/RunSettings.h"
#include "identity/PatientIdentity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace kestrin {

class CopyConnection;
class RunHost;
struct RunTimings;
class TestDataRewriter;

// The scan of Downloads in patient-name order: every patient's rows renamed and test data files
// rewritten, committed in batches, with the progress shown as it goes.
class ScanStep {
public:
    // originals receives every identity as the archive held it, read before the first update;
    // atPoint runs at each safe point of the scan and may end the run by throwing.
    ScanStep(RunHost& host, RunProgress& progress, CopyConnection& connection,
             PatientRunState& state, OriginalIdentities& originals, RunTimings& timings,
             std::function<void(RunPoint)> atPoint);
    ~ScanStep();
    ScanStep(const ScanStep&) = delete;
    ScanStep& operator=(const ScanStep&) = delete;

    // None when every patient was done, else the message of the failure that ended the scan.
    // filesCopied waits until the copy holds every test data file (the rewrites wait for it);
    // originalsRead runs once the original identities are read, before the first update.
    std::optional<std::string> Run(std::int32_t rowTotal, const std::string& copyFolder,
                                   const DownloadsColumns& columns,
                                   std::function<void(const std::stop_token&)> filesCopied,
                                   const std::function<void()>& originalsRead = {});

private:
    void Prepare(const std::string& copyFolder, const DownloadsColumns& columns,
                 std::function<void(const std::stop_token&)> filesCopied);
    std::optional<std::string> ScanRows(std::int32_t rowTotal);
    // The failure's message when the patient's outcome ends the scan.
    std::optional<std::string> WorkOnPatient(const std::string& name, const std::string& id);
    void ApplyBatchCommitRule();
    void CloseScan(); // commits both transactions and gives the triggers back

    RunHost& host_;
    RunProgress& progress_;
    CopyConnection& connection_;
    PatientRunState& state_;
    OriginalIdentities& originals_;
    RunTimings& timings_;
    std::function<void(RunPoint)> atPoint_;
    std::int32_t batchMark_ = 0;
    DownloadsTriggers triggers_;
    std::unique_ptr<TestDataRewriter> rewriter_;
};

} // namespace kestrin
