/*
 * Gives one patient at a time a generated name and ID in Downloads and rewrites the test data
 * files of that patient. SetPatientStatementTexts sets the update and selection texts once;
 * ReplacePatientIdentity, called for each patient, takes the next free number, rewrites every row
 * of the old name and ID, then selects the rows by the new ones and hands each to
 * RewriteTestDataFile. Numbers, counts, failures and the optional key live in the shared
 * PatientRunState.
 */
#include "engine/PatientIdentity.h"

#include "engine/RunTimings.h"
#include "engine/TestDataFile.h"
#include "firebird/Query.h"
#include "support/Cleanup.h"

#include <cstdint>
#include <string_view>

namespace kestrin {
namespace {

// A VARCHAR value is matched byte for byte: the length test keeps the comparison from ignoring
// trailing blanks, which in a CHAR value are padding. A null matches the empty text.
std::string MatchOf(const std::string& column, bool fixedLength) {
    // Placeholders are value, null flag, length. A VARCHAR value "Ann " binds "Ann ", 0 and 4, so
    // a row "Ann" of length 3 fails; a CHAR column compares 0 with 0.
    return "(" + column + "=? OR (" + column + " is null AND ?=1)) AND " +
           (fixedLength ? std::string("0") : "COALESCE(OCTET_LENGTH(" + column + "),0)") + "=?";
}

void BindStoredValue(firebird::Query& update, int first, std::string_view value, bool fixedLength) {
    update.SetParam(first, value);
    // An empty stored value sets the flag to 1, so a null column matches it too, its COALESCE
    // length 0 meeting size 0.
    update.SetParam(first + 1, std::int64_t{value.empty() ? 1 : 0});
    update.SetParam(first + 2, fixedLength ? 0 : static_cast<std::int64_t>(value.size()));
}

// The next number whose generated name and ID the archive does not hold already.
void SkipTakenNumbers(PatientRunState& state) {
    // The counter stops at the first number for which neither text is in the set: with ID7 taken
    // and counter 7, patient 8 is used.
    while (state.TakenIdentities.contains("PATIENT" + std::to_string(state.IdentityCounter)) ||
           state.TakenIdentities.contains("ID" + std::to_string(state.IdentityCounter))) {
        ++state.IdentityCounter;
    }
}

} // namespace

void SetPatientStatementTexts(firebird::Query& update, firebird::Query& selection,
                              const IdentityColumns& columns) {
    // Every row of the patient, those marked for deletion too: a flag does not hide a name.
    update.SetSQL("UPDATE Downloads SET "
                  "PATIENTNAME=?,PATIENTID=?,FORENAME='',MOTHERSNAME='',NOTES='',DATEOFBIRTH=?"
                  " WHERE " +
                  MatchOf("PATIENTNAME", columns.NameIsChar) + " AND " +
                  MatchOf("PATIENTID", columns.IdIsChar));
    // Run after the update, so it finds the patient's rows by their new name and ID.
    selection.SetSQL("SELECT * FROM Downloads WHERE PATIENTNAME=? AND PATIENTID=?");
}

PatientOutcome ReplacePatientIdentity(PatientRunState& state, const std::string& storedName,
                                      const std::string& storedId, firebird::Query& update,
                                      firebird::Query& selection, TestDataFolders& folders,
                                      RunTimings& timings) {
    // Recorded before any statement runs, so they stand even when the update fails.
    state.PreviousName = storedName;
    state.PreviousId = storedId;
    state.PatientStarted = true;
    SkipTakenNumbers(state);
    const std::string number = std::to_string(state.IdentityCounter);
    state.GeneratedName = "Patient" + number;
    state.GeneratedId = "ID" + number;
    if (state.KeepKey) {
        // The key's last field starts at 0.
        state.Key.push_back({state.GeneratedName, state.GeneratedId, storedName, storedId, 0});
    }
    // Only the first patient of the run sets FirstNumber.
    state.FirstNumber = state.Patients == 0 ? state.IdentityCounter : state.FirstNumber;
    state.LastNumber = state.IdentityCounter;
    ++state.Patients;
    // The number is spent now, so a later patient never reuses it, whether or not this one
    // succeeds.
    ++state.IdentityCounter;
    ++timings.Patients;

    try {
        const TimedSection timed(timings.PatientStatements);
        update.SetParam(0, state.GeneratedName);
        update.SetParam(1, state.GeneratedId);
        update.SetParam(2, state.DateOfBirthText);
        // Parameters 3 to 5 and 6 to 8 follow the placeholder order of MatchOf for the name and
        // ID.
        BindStoredValue(update, 3, storedName, state.Columns.NameIsChar);
        BindStoredValue(update, 6, storedId, state.Columns.IdIsChar);
        update.ExecQuery();
        update.Close();
    } catch (const std::exception& error) {
        state.FailureText = error.what();
        // No test file is touched for a patient whose rows were not updated.
        return PatientOutcome::UpdateFailed;
    }

    try {
        const TimedSection timed(timings.PatientStatements);
        selection.SetParam(0, state.GeneratedName);
        selection.SetParam(1, state.GeneratedId);
        selection.ExecQuery();
    } catch (const std::exception& error) {
        state.FailureText = error.what();
        try {
            // A failure to close is dropped, so the selection's own error is what FailureText
            // holds.
            selection.Close();
        } catch (const std::exception&) { // NOLINT(bugprone-empty-catch)
            // The selection already failed; its outcome is what the run reports.
        }
        return PatientOutcome::SelectionFailed;
    }

    WithCleanup(
        [&] {
            while (!selection.Eof()) {
                {
                    const TimedSection timed(timings.FileRewrites);
                    const FileSkip result = RewriteTestDataFile(
                        selection, folders, state.GeneratedName, state.GeneratedId, state.Fault);
                    if (result == FileSkip::None) {
                        ++state.FilesRewritten;
                    } else {
                        // Skips are counted by the reason RewriteTestDataFile gives, the FileSkip
                        // value being the index.
                        ++state.FilesSkipped[static_cast<std::size_t>(result)];
                    }
                    // Every selected row counts, rewritten or skipped.
                    ++timings.TestsSelected;
                }
                selection.Next();
            }
        },
        [&] { selection.Close(); });
    return PatientOutcome::Done;
}

} // namespace kestrin
