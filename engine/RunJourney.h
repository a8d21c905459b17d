#pragma once

#include "check/CopyCheck.h"
#include "check/OriginalIdentities.h"
#include "copydb/CopyAdministration.h"
#include "copydb/CopyConnection.h"
#include "copydb/DownloadsColumns.h"
#include "copydb/RebuildStep.h"
#include "engine/CopyFolders.h"
#include "engine/CopyStep.h"
#include "engine/RunProgress.h"
#include "engine/RunReport.h"
#include "engine/RunResult.h"
#include "engine/RunSettings.h"
#include "identity/PatientIdentity.h"
#include "support/BackgroundTask.h"
#include "support/RunTimings.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrin {

// What one run finds and holds on its way, made afresh for each run, so that nothing of an
// earlier one is left to clear. Members that work on a thread of their own come last, so that a
// journey ends them before what they read; the road ends them as it ends (EndSideWork).
struct RunJourney {
    RunJourney(const RunSettings& settings, RunHost& host) : Progress(host) {
        Patients.KeepKey = settings.KeepIdentityKey;
        UseEarlierIdentities(Patients, settings.EarlierKey);
        Patients.Fault = settings.Fault;
    }

    std::string RealArchive; // ends in '/'
    CopyFolders Folders;
    std::string DatabaseName;
    std::string CopyFolder; // the unfinished copy once it exists, the final one at the end
    std::string ReportPath; // set once the scan begins
    bool ReportWritten = false;
    bool Busy = false; // the host shows the run as working
    RunProgress Progress;

    PatientRunState Patients;
    RunTimings Timings;
    OriginalIdentities Originals; // read by the scan; masks the report
    RunReport Report;

    CopyConnection Connection;
    CopyAdministration Administration; // the archive's modes, given back by the rebuild
    DownloadsColumns Columns;
    std::int32_t RowTotal = 0;
    std::chrono::steady_clock::time_point OpenStart;
    RebuildFiles RebuildNames;
    std::optional<RunResult> Finished; // once the copy is checked and on disk

    std::unique_ptr<CopyCheck> Check;              // its files' part runs beside the rebuild
    std::unique_ptr<RestOfArchiveCopy> RestOfCopy; // while the run works on the database
    std::unique_ptr<BackgroundTask<bool>> Sealing; // of the original values, beside the scan
    std::unique_ptr<BackgroundTask<std::string>> WriteBack; // the files put on disk early

    // Nothing of a run works on once it has ended: the copy of the rest, the check's walks of the
    // copy and the early write-back end (at their next file) and are waited for.
    void EndSideWork() {
        RestOfCopy.reset();
        Check.reset();
        WriteBack.reset();
    }
};

} // namespace kestrin
