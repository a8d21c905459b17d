#include "identity/PatientIdentity.h"

#include "database/Query.h"
#include "firebird/DatabaseError.h"
#include "support/Cleanup.h"
#include "support/RunTimings.h"
#include "testdata/TestDataFile.h"
#include "testdata/TestDataRewriter.h"
#include "text/CaseFold.h"
#include "text/CharacterSetText.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace kestrin {
namespace {

// A value is matched byte for byte: in the character set's own collation, as the column's may
// fold case or accents (the column's own comparison stays, for its index), and with a length
// test that keeps the comparison from ignoring a VARCHAR's trailing blanks, which in a CHAR
// value are padding. A null matches the empty text.
std::string MatchOf(const std::string& column, bool fixedLength, const std::string& characterSet,
                    bool comparesBytes) {
    // Where the column's collation compares bytes already, the second test is the first again,
    // and a run of 100 000 patients would pay for it.
    const std::string bytes =
        comparesBytes ? "" : " AND " + column + " COLLATE " + characterSet + "=?";
    return "((" + column + "=?" + bytes + ") OR (" + column + " is null AND ?=1)) AND " +
           (fixedLength ? std::string("0") : "COALESCE(OCTET_LENGTH(" + column + "),0)") + "=?";
}

// Binds MatchOf's parameters from the first; returns the next one's index.
int BindStoredValue(firebird::Query& update, int first, std::string_view value, bool fixedLength,
                    bool comparesBytes) {
    int at = first;
    update.SetParam(at++, value);
    if (!comparesBytes) {
        update.SetParam(at++, value);
    }
    update.SetParam(at++, std::int64_t{value.empty() ? 1 : 0});
    update.SetParam(at++, fixedLength ? 0 : static_cast<std::int64_t>(value.size()));
    return at;
}

// Sort keys that keep each stored value's rows together, a null with the empty text.
std::string ByteOrderOf(const std::string& column, const std::string& characterSet) {
    return "COALESCE(" + column + ", _" + characterSet + " '') COLLATE " + characterSet +
           ", COALESCE(OCTET_LENGTH(" + column + "), 0)";
}

// The next number whose generated name and ID the archive does not hold already.
void SkipTakenNumbers(const PatientRunState& state, std::int32_t& number) {
    while (state.TakenIdentities.contains(FoldCase1252(GeneratedNameOf(number))) ||
           state.TakenIdentities.contains(FoldCase1252(GeneratedIdOf(number)))) {
        ++number;
    }
}

// With an earlier key: the patient's number from it, or from the scan's first meeting with the
// patient, else a new one. metBefore tells the scan's second meeting.
std::int32_t ReusingNumber(PatientRunState& state, const std::string& storedName,
                           const std::string& storedId, bool& metBefore) {
    std::string patient = PatientKey(storedName, storedId);
    if (const auto given = state.NumberGiven.find(patient); given != state.NumberGiven.end()) {
        metBefore = true;
        return given->second;
    }
    std::int32_t number = 0;
    const std::optional<std::int32_t> earlier = state.Earlier->NumberOf(
        {storedName, storedId, state.Columns.NameCharacterSet, state.Columns.IdCharacterSet});
    // A key line matches two stored patients only where one of them is read as the version
    // before wrote names of UTF-8 archives: the first keeps the identity, never both.
    if (earlier && state.NumbersFromKey.insert(*earlier).second) {
        number = *earlier;
        ++state.KeptIdentities;
    } else {
        SkipTakenNumbers(state, state.NextNewNumber);
        number = state.NextNewNumber++;
    }
    state.NumberGiven.emplace(std::move(patient), number);
    return number;
}

} // namespace

void UseEarlierIdentities(PatientRunState& state,
                          std::shared_ptr<const EarlierIdentities> earlier) {
    state.Earlier = std::move(earlier);
    if (state.Earlier) {
        state.NextNewNumber = std::max(state.IdentityCounter, state.Earlier->Highest() + 1);
    }
}

std::string NumbersUsedText(const PatientRunState& state) {
    return state.Patients == state.KeptIdentities
               ? "none"
               : std::to_string(state.FirstNumber) + " to " + std::to_string(state.LastNumber);
}

std::unordered_set<std::string> ReadTakenIdentities(firebird::Query& query) {
    std::unordered_set<std::string> taken;
    // One pass over the table: a union of two would read it twice and sort what it found.
    const std::string name = FoldCase1252(std::string(kGeneratedNamePrefix));
    const std::string id = FoldCase1252(std::string(kGeneratedIdPrefix));
    query.SetSQL("SELECT UPPER(PATIENTNAME), UPPER(PATIENTID) FROM Downloads WHERE "
                 "UPPER(PATIENTNAME) STARTING WITH '" +
                 name + "' OR UPPER(PATIENTID) STARTING WITH '" + id + "'");
    query.ExecQuery();
    for (; !query.Eof(); query.Next()) {
        for (const auto& [column, prefix] : {std::pair{0, name}, std::pair{1, id}}) {
            const std::string upper = query.Fields(column).AsString();
            if (upper.starts_with(prefix)) {
                taken.insert(FoldCase1252(upper));
            }
        }
    }
    query.Close();
    return taken;
}

std::string PatientScanText(const IdentityColumns& columns) {
    return "Select PATIENTNAME, PATIENTID from Downloads PLAN SORT (Downloads NATURAL) ORDER by " +
           ByteOrderOf("PATIENTNAME", columns.NameCharacterSet) + ", " +
           ByteOrderOf("PATIENTID", columns.IdCharacterSet);
}

void SetPatientStatementTexts(firebird::Query& update, firebird::Query& selection,
                              const IdentityColumns& columns) {
    // Every row of the patient, those marked for deletion too: a flag does not hide a name.
    update.SetSQL(
        "UPDATE Downloads SET "
        "PATIENTNAME=?,PATIENTID=?,FORENAME='',MOTHERSNAME='',NOTES='',DATEOFBIRTH=?"
        " WHERE " +
        MatchOf("PATIENTNAME", columns.NameIsChar, columns.NameCharacterSet,
                columns.NameComparesBytes) +
        " AND " +
        MatchOf("PATIENTID", columns.IdIsChar, columns.IdCharacterSet, columns.IdComparesBytes));
    selection.SetSQL("SELECT * FROM Downloads WHERE PATIENTNAME=? AND PATIENTID=?");
}

PatientOutcome ReplacePatientIdentity(PatientRunState& state, const std::string& storedName,
                                      const std::string& storedId, firebird::Query& update,
                                      firebird::Query& selection, TestDataRewriter& rewriter,
                                      RunTimings& timings) {
    state.PreviousName = storedName;
    state.PreviousId = storedId;
    state.PatientStarted = true;
    bool metBefore = false;
    const long keptBefore = state.KeptIdentities;
    std::int32_t number = 0;
    if (state.Earlier) {
        number = ReusingNumber(state, storedName, storedId, metBefore);
    } else {
        SkipTakenNumbers(state, state.IdentityCounter);
        number = state.IdentityCounter;
    }
    state.GeneratedName = GeneratedNameOf(number);
    state.GeneratedId = GeneratedIdOf(number);
    if (state.KeepKey) {
        // The scan counts the patient's rows into the last entry; the key's writer joins the
        // entries of a patient met twice.
        state.Key.push_back({state.GeneratedName, state.GeneratedId,
                             Utf8FromCharacterSet(storedName, state.Columns.NameCharacterSet),
                             Utf8FromCharacterSet(storedId, state.Columns.IdCharacterSet), 0});
    }
    ++state.IdentityCounter;
    ++timings.Patients;
    if (metBefore) {
        // Its rows and files took the identity at the first meeting.
        return PatientOutcome::Done;
    }
    if (state.KeptIdentities == keptBefore) {
        state.FirstNumber = state.Patients == keptBefore ? number : state.FirstNumber;
        state.LastNumber = number;
    }
    ++state.Patients;

    try {
        const TimedSection timed(timings.PatientStatements);
        update.SetParam(0, state.GeneratedName);
        update.SetParam(1, state.GeneratedId);
        update.SetParam(2, state.DateOfBirthText);
        const int idFirst = BindStoredValue(update, 3, storedName, state.Columns.NameIsChar,
                                            state.Columns.NameComparesBytes);
        BindStoredValue(update, idFirst, storedId, state.Columns.IdIsChar,
                        state.Columns.IdComparesBytes);
        update.ExecQuery();
        update.Close();
    } catch (const firebird::EDatabaseError& error) {
        // A column of a character set the engine cannot load, or a disk with no room left: no
        // patient can be renamed.
        if (error.CharacterSetMissing() || error.DiskFull()) {
            throw;
        }
        state.FailureText = error.what();
        return PatientOutcome::UpdateFailed;
    } catch (const std::exception& error) {
        state.FailureText = error.what();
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
            selection.Close();
        } catch (const std::exception&) { // NOLINT(bugprone-empty-catch)
            // The selection already failed; its outcome is what the run reports.
        }
        return PatientOutcome::SelectionFailed;
    }

    WithCleanup(
        [&] {
            while (!selection.Eof()) {
                if (std::optional<TestDataName> file = TestDataNameOf(selection)) {
                    rewriter.Rewrite(std::move(*file), state.GeneratedName, state.GeneratedId);
                } else {
                    ++state.FilesSkipped[static_cast<std::size_t>(FileSkip::NoTestDataFile)];
                }
                ++timings.TestsSelected;
                selection.Next();
            }
        },
        [&] { selection.Close(); });
    return PatientOutcome::Done;
}

} // namespace kestrin
