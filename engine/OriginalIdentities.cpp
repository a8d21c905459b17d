/*
 * Gathers every patient name, ID, forename and mother's name from Downloads, with the test data
 * files each patient's rows name, and turns them into pattern searches. Read lists the table's
 * columns, selects only those present, groups rows into patients by their exact name and ID, and
 * hands each value to Add and each test file to AddTestDataFile. Add keeps one entry per kind and
 * stored bytes and marks the search stale, so Seal rebuilds it from all values. PatientSearch
 * makes a smaller search from a few patients' values, and Masked hides, in any text, whatever the
 * sealed search finds.
 */
#include "engine/OriginalIdentities.h"

#include "engine/StreamSearch.h"
#include "firebird/Query.h"
#include "support/CaseFold.h"

#include <algorithm>
#include <array>
#include <map>

namespace kestrin {
namespace {

// The check's own table of the patient block's text fields, in bytes.
std::size_t FieldLength(ValueKind kind) {
    // Handed to FormsOf as the field a value may be cut to; 0 is reached only for a value outside
    // the four kinds.
    switch (kind) {
    case ValueKind::Name:
    case ValueKind::Forename:
        return 20;
    case ValueKind::Id:
        return 12;
    case ValueKind::MothersName:
        return 15;
    }
    return 0;
}

// The check's own reading of where the clinic software keeps a test's file. It is wider than the
// rewrite's rule: a type in any letter case or with blanks, and both files of a "DP" test, are
// searched for the patient's values too.
std::vector<std::string> TestDataFilesOf(const std::string& type, const std::string& storedName) {
    // Trimmed and folded, so " teq " and "TEQ" both give the TEQ place; an unknown type leaves
    // places empty and no path is made.
    const std::string kind = FoldCase1252(TrimBlanks(type));
    std::vector<std::pair<const char*, const char*>> places;
    if (kind == "TEQ") {
        places = {{"DTAFILES/", ".VEKTE"}};
    } else if (kind == "ABR") {
        places = {{"ABRFILES/", ".VEKABR"}};
    } else if (kind == "DP") {
        places = {{"DPGFILES/", ".VEKDP"}, {"DPGFILES/", ".VEKDPZ"}};
    } else if (kind == "DPG") {
        places = {{"DPGFILES/", ".VEKDPG"}};
    }
    std::string name = FoldCase1252(storedName);
    // Folders are kept in the name. For type "DP" and stored name "abc.dat", the paths are
    // DPGFILES/abc.VEKDP and DPGFILES/abc.VEKDPZ, the name in its folded case.
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::size_t folder = name.find_last_of("/:");
    const std::size_t dot = name.rfind('.');
    // Only a dot after the last '/' or ':' is an extension, so "a.b/c" is kept whole.
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) {
        name.erase(dot);
    }
    std::vector<std::string> paths;
    for (const auto& [subFolder, extension] : places) {
        paths.push_back(subFolder + name + extension);
    }
    return paths;
}

} // namespace

void OriginalIdentities::Read(firebird::Query& query) {
    query.SetSQL("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                 "'DOWNLOADS'");
    query.ExecQuery();
    std::vector<std::string> present;
    for (; !query.Eof(); query.Next()) {
        present.push_back(query.Fields(0).AsString());
    }
    query.Close();
    constexpr std::array<const char*, 6> kColumns = {"PATIENTNAME", "PATIENTID", "FORENAME",
                                                     "MOTHERSNAME", "TESTTYPE",  "DTAFILENAME"};
    std::string select;
    std::array<int, kColumns.size()> at{};
    int count = 0;
    // at[i] is the column's place in the SELECT, or -1. Without FORENAME: PATIENTNAME 0, PATIENTID
    // 1, FORENAME -1, MOTHERSNAME 2, TESTTYPE 3, DTAFILENAME 4.
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        const bool there = std::find(present.begin(), present.end(), kColumns[i]) != present.end();
        at[i] = there ? count++ : -1;
        if (there) {
            select += (select.empty() ? "SELECT " : ", ") + std::string(kColumns[i]);
        }
    }
    // No known column at all: nothing is read and no values are added.
    if (select.empty()) {
        return;
    }
    query.SetSQL(select + " FROM Downloads");
    query.ExecQuery();
    // A missing column reads as empty text, which Add skips and which gives no test file path.
    const auto column = [&](std::size_t i) {
        return at[i] < 0 ? std::string() : query.Fields(at[i]).AsString();
    };
    std::map<std::pair<std::string, std::string>, std::int32_t> patients;
    for (; !query.Eof(); query.Next()) {
        // A new name and ID pair takes the next patient number, and patientValues_ grows with it
        // so that the number indexes it.
        const auto [entry, added] = patients.try_emplace(
            {column(0), column(1)}, static_cast<std::int32_t>(patientValues_.size()));
        const std::int32_t patient = entry->second;
        if (added) {
            patientValues_.emplace_back();
        }
        Add(column(0), ValueKind::Name, patient);
        Add(column(1), ValueKind::Id, patient);
        Add(column(2), ValueKind::Forename, patient);
        Add(column(3), ValueKind::MothersName, patient);
        AddTestDataFile(patient, column(4), column(5));
    }
    query.Close();
}

void OriginalIdentities::AddTestDataFile(std::int32_t patient, const std::string& type,
                                         const std::string& storedName) {
    for (const std::string& path : TestDataFilesOf(type, storedName)) {
        std::vector<std::uint32_t>& of = patientsOfFile_[path];
        // Many rows of one patient name the same file; the patient is listed for it only once.
        if (std::find(of.begin(), of.end(), static_cast<std::uint32_t>(patient)) == of.end()) {
            of.push_back(static_cast<std::uint32_t>(patient));
        }
    }
}

void OriginalIdentities::Add(std::string_view stored, ValueKind kind, std::int32_t patient) {
    // A value of only blanks stands for no value and is never searched for.
    if (TrimBlanks(stored).empty()) {
        return;
    }
    // The kind is part of the key, so the same text as a name and as a forename gives two values.
    std::string key = std::to_string(static_cast<int>(kind)) + ":";
    key += stored;
    const auto [entry, added] =
        valueIndex_.try_emplace(std::move(key), static_cast<std::uint32_t>(values_.size()));
    if (added) {
        values_.push_back({std::string(stored), kind});
        // Marks the search stale; the next Seal rebuilds it.
        sealed_ = false;
    }
    // Numbers out of range grow patientValues_; each value is listed once per patient.
    if (patient >= 0) {
        if (static_cast<std::size_t>(patient) >= patientValues_.size()) {
            patientValues_.resize(static_cast<std::size_t>(patient) + 1);
        }
        std::vector<std::uint32_t>& own = patientValues_[static_cast<std::size_t>(patient)];
        if (std::find(own.begin(), own.end(), entry->second) == own.end()) {
            own.push_back(entry->second);
        }
    }
}

namespace {

void AddPatterns(const std::string& stored, ValueKind kind, std::uint32_t value,
                 std::vector<SearchPattern>& patterns) {
    // The trimmed value's length, capped to fit 16 bits, goes with each of its forms.
    const auto length =
        static_cast<std::uint16_t>(std::min<std::size_t>(TrimBlanks(stored).size(), UINT16_MAX));
    for (IdentityForm& form : FormsOf(stored, FieldLength(kind))) {
        patterns.push_back({std::move(form.Folded), form.Kind, value, length});
    }
}

} // namespace

void OriginalIdentities::Seal() {
    // Nothing added since the last Seal: the search stands. Otherwise every value is searched for
    // again, not only the new ones.
    if (sealed_) {
        return;
    }
    std::vector<SearchPattern> patterns;
    for (std::uint32_t i = 0; i < values_.size(); ++i) {
        AddPatterns(values_[i].Stored, values_[i].Kind, i, patterns);
    }
    search_ = PatternSearch(std::move(patterns));
    sealed_ = true;
}

PatternSearch OriginalIdentities::PatientSearch(const std::vector<std::uint32_t>& patients,
                                                std::size_t shortest) const {
    std::vector<SearchPattern> patterns;
    for (const std::uint32_t patient : patients) {
        // at throws for a patient number Read never made. Values shorter than shortest once
        // trimmed are left out, and each pattern keeps its value's index.
        for (const std::uint32_t value : patientValues_.at(patient)) {
            if (TrimBlanks(values_[value].Stored).size() >= shortest) {
                AddPatterns(values_[value].Stored, values_[value].Kind, value, patterns);
            }
        }
    }
    return PatternSearch(std::move(patterns));
}

const std::vector<std::uint32_t>*
OriginalIdentities::PatientsOfFile(const std::string& foldedPath) const {
    const auto found = patientsOfFile_.find(foldedPath);
    return found == patientsOfFile_.end() ? nullptr : &found->second;
}

std::string OriginalIdentities::Masked(std::string_view text) const {
    // Before any Seal with values, the text comes back unchanged.
    if (search_.Empty()) {
        return std::string(text);
    }
    const std::string folded = FoldCase1252(text);
    // Positions found in the folded copy mark the original text's bytes; overlapping hits merge.
    std::vector<bool> hidden(text.size());
    ForEachHit(text, folded, 0, text.size(), {&search_, true},
               [&](std::size_t at, const SearchPattern& pattern) {
                   std::fill_n(hidden.begin() + static_cast<long>(at), pattern.Folded.size(), true);
                   return true;
               });
    std::string masked;
    // Each run of marked bytes becomes one "<name>": with SMITH a value, "ab SMITH cd" gives "ab
    // <name> cd".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!hidden[i]) {
            masked += text[i];
        } else if (i == 0 || !hidden[i - 1]) {
            masked += "<name>";
        }
    }
    return masked;
}

} // namespace kestrin
