#pragma once

#include "check/CopyCheck.h"
#include "testdata/TestDataFolders.h"

#include <array>
#include <optional>
#include <string>

namespace kestrin {

class OriginalIdentities;

// What a run did, written beside the copy folder. It never holds a patient's value: it may be sent
// along with the copy.
struct RunReport {
    std::string StartTime;
    std::string EndTime;
    std::string ArchiveFolder;
    std::string CopyFolder; // where the copy is now
    std::string Outcome;    // finished, or why not
    long Rows = 0;
    long Patients = 0;
    std::string NumbersUsed;
    std::optional<long> IdentitiesKept; // of an earlier key, when one was given
    long FilesRewritten = 0;
    FileSkipCounts FilesSkipped{};
    std::optional<CopyCheckResult> Check;
};

// The report's text, every original value in it masked; the run's own numbers are left as they
struct PatientRunState;

// The patients, numbers and files of the run so far.
void RecordPatients(RunReport& report, const PatientRunState& state);

// are.
std::string ReportText(const RunReport& report, const OriginalIdentities& originals);

} // namespace kestrin
