#pragma once

#include "copydb/DownloadsColumns.h"
#include "identity/EarlierIdentities.h"
#include "identity/IdentityKey.h"
#include "testdata/TestDataFile.h"
#include "testdata/TestDataFolders.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrin {

namespace firebird {
class Query;
}

struct RunTimings;
class TestDataRewriter;

enum class PatientOutcome { Done, UpdateFailed, SelectionFailed };

// What one run knows of the patients so far.
struct PatientRunState {
    std::int32_t IdentityCounter = 100000;
    bool PatientStarted = false; // the first row of the scan always starts a patient
    std::string PreviousName;    // 8-bit texts as stored
    std::string PreviousId;
    std::string GeneratedName;
    std::string GeneratedId;
    std::string DateOfBirthText; // the fixed date of birth every row receives
    IdentityColumns Columns;
    // Generated names and IDs that the archive already holds, in any letter case and upper-cased:
    // their numbers are skipped.
    std::unordered_set<std::string> TakenIdentities;
    std::string FailureText; // the database's own text when an outcome is a failure
    bool KeepKey = false;    // the key is kept only when asked for: it holds every original value
    std::vector<IdentityKeyEntry> Key;
    // With an earlier key its patients keep their identity and the others get numbers from
    // NextNewNumber; the counter above then counts the patients met, for the batch and progress
    // rules, and a patient the scan meets again keeps what it got the first time.
    std::shared_ptr<const EarlierIdentities> Earlier;
    std::int32_t NextNewNumber = 0;
    std::unordered_map<std::string, std::int32_t> NumberGiven; // by PatientKey
    std::unordered_set<std::int32_t> NumbersFromKey;           // given to a patient already
    long KeptIdentities = 0;
    long Patients = 0;
    std::int32_t FirstNumber = 0; // of the new identities, when Patients > KeptIdentities
    std::int32_t LastNumber = 0;
    long FilesRewritten = 0;
    RewriteFault Fault; // tests only
    FileSkipCounts FilesSkipped{};
};

// Gives the patients of the earlier key their identity again and numbers the others above it.
void UseEarlierIdentities(PatientRunState& state, std::shared_ptr<const EarlierIdentities> earlier);

// The numbers of the new identities, for the report: "none" or "FIRST to LAST".
std::string NumbersUsedText(const PatientRunState& state);

// The generated names and IDs the archive already holds, in any letter case, whose numbers a run
// must skip; folded. Read with the query's transaction active.
std::unordered_set<std::string> ReadTakenIdentities(firebird::Query& query);

// The scan of every row's name and ID, in name order, each stored pair's rows together.
std::string PatientScanText(const IdentityColumns& columns);

// The update of a patient's rows and the selection of its tests, prepared once per run.
void SetPatientStatementTexts(firebird::Query& update, firebird::Query& selection,
                              const IdentityColumns& columns);

// Gives the patient whose row the scan stands on a generated identity, clears its other
// identifying fields and hands its test data files to the rewriter. Errors while the tests are
// worked through pass out unchanged.
PatientOutcome ReplacePatientIdentity(PatientRunState& state, const std::string& storedName,
                                      const std::string& storedId, firebird::Query& update,
                                      firebird::Query& selection, TestDataRewriter& rewriter,
                                      RunTimings& timings);

} // namespace kestrin
