#pragma once

#include "engine/PatternSearch.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrin {

namespace firebird {
class Query;
}

// Which column a value came from; it decides the test data field it may be cut to.
enum class ValueKind { Name, Id, Forename, MothersName };

// Every name, ID, forename and mother's name that Downloads holds before the run changes a row,
// read by the check's own query: what the check of the copy looks for, and what a report, a box
// or the console must never show. Each value is looked for in every form it can take.
class OriginalIdentities {
public:
    // Reads every row of Downloads, with the query's transaction active, before the first update.
    void Read(firebird::Query& query);
    // One value of a patient; a patient of -1 has none of its own test data files.
    void Add(std::string_view stored, ValueKind kind, std::int32_t patient = -1);
    // Makes the search from the values added so far; again after more are added.
    void Seal();

    // Every form of every value.
    const PatternSearch& Search() const { return search_; }
    // The forms of the values of these patients, of at least shortest characters.
    PatternSearch PatientSearch(const std::vector<std::uint32_t>& patients,
                                std::size_t shortest) const;
    // The patients whose rows name this test data file: its path in the copy ('/' between
    // folders), letter case folded, as stored (Windows-1252).
    const std::vector<std::uint32_t>* PatientsOfFile(const std::string& foldedPath) const;

    // Each original value standing on its own in the text becomes "<name>".
    std::string Masked(std::string_view text) const;

private:
    struct Value {
        std::string Stored;
        ValueKind Kind;
    };
    void AddTestDataFile(std::int32_t patient, const std::string& type,
                         const std::string& storedName);

    std::vector<Value> values_;
    std::unordered_map<std::string, std::uint32_t> valueIndex_; // by kind and stored bytes
    std::vector<std::vector<std::uint32_t>> patientValues_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> patientsOfFile_;
    PatternSearch search_;
    bool sealed_ = true;
};

} // namespace kestrin
