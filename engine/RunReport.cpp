/*
 * Turns a RunReport into the report's text and fills the report's patient figures from the run's
 * patient state. ReportText masks the archive folder, the copy folder, the outcome and the check's
 * findings through the original identities, and passes the whole text through ShownMessage.
 * RecordPatients copies the counts that the text prints.
 */
#include "engine/RunReport.h"

#include "check/OriginalIdentities.h"
#include "identity/PatientIdentity.h"
#include "support/NewFile.h"
#include "support/Version.h"
#include "testdata/TestDataFolders.h"
#include "text/ShownText.h"

#include <sstream>

namespace kestrin {

std::string ReportText(const RunReport& report, const OriginalIdentities& originals) {
    std::ostringstream out;
    // FilesSkipped is indexed by the FileSkip value as a number, so the array's order follows the
    // enum's order.
    const auto skipped = [&](FileSkip reason) {
        return report.FilesSkipped[static_cast<std::size_t>(reason)];
    };
    out << "Kestrin Anonymise " << kVersion << " run report\n"
        << "Started: " << report.StartTime << "\n"
        << "Ended: " << report.EndTime << "\n"
        << "Archive folder: " << ShownName(originals.Masked(report.ArchiveFolder)) << "\n"
        << "Copy folder: " << ShownName(originals.Masked(report.CopyFolder)) << "\n"
        << "Outcome: " << originals.Masked(report.Outcome) << "\n"
        << "Rows: " << report.Rows << "\n"
        << "Patients: " << report.Patients << "\n";
    // Printed only when an earlier key was given; for example, 120 patients with 90 kept gives 30
    // with a new identity.
    if (report.IdentitiesKept) {
        out << "Patients with their identity from the earlier key: " << *report.IdentitiesKept
            << "\n"
            << "Patients with a new identity: " << report.Patients - *report.IdentitiesKept << "\n";
    }
    out << "Numbers used: " << report.NumbersUsed << "\n"
        << "Test data files rewritten: " << report.FilesRewritten << "\n"
        << "Test data files not rewritten:\n"
        << "  missing: " << skipped(FileSkip::Missing) << "\n"
        << "  shorter than 2048 bytes: " << skipped(FileSkip::TooShort) << "\n"
        << "  test type none of the four: " << skipped(FileSkip::NoTestDataFile) << "\n"
        << "  name leaving its folder: " << skipped(FileSkip::LeavesFolder) << "\n"
        << "  link on the way: " << skipped(FileSkip::LinkOnTheWay) << "\n";
    // An absent Check means no check was made, which is not the same as a clean one; only the
    // findings case lists lines.
    if (!report.Check) {
        out << "Check of the copy: not made\n";
    } else if (report.Check->Clean()) {
        out << "Check of the copy: nothing found that identifies a patient\n";
    } else {
        out << "Check of the copy: some of it still identifies patients\n";
        // Passing the originals masks original values in the finding lines, as in the folder lines
        // above.
        for (const std::string& line : report.Check->Lines(&originals, Finding::kKeptLocations)) {
            out << "  " << line << "\n";
        }
    }
    return ShownMessage(out.str());
}

void RecordPatients(RunReport& report, const PatientRunState& state) {
    report.Patients = state.Patients;
    report.NumbersUsed = NumbersUsedText(state);
    // Without an earlier key this stays empty, which keeps the two identity lines out of the text.
    report.IdentitiesKept = state.Earlier ? std::optional(state.KeptIdentities) : std::nullopt;
    report.FilesRewritten = state.FilesRewritten;
    report.FilesSkipped = state.FilesSkipped;
}

} // namespace kestrin
