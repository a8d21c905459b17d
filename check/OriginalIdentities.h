#pragma once

#include "check/PatternSearch.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrin {

namespace firebird {
class Query;
}

// Which column a value came from; it decides the test data field it may be cut to.
// A whole name joins a patient's forename and name as people write them.
enum class ValueKind : std::uint8_t { Name, Id, Forename, MothersName, WholeName };

// Every name, ID, forename and mother's name that Downloads holds before the run changes a row,
// read by the check's own query: what the check of the copy looks for, and what a report, a box
// or the console must never show. Each value is looked for in every form it can take.
class OriginalIdentities {
public:
    // Reads every row of Downloads, with the query's transaction active, before the first update.
    void Read(firebird::Query& query);
    // One value of a patient; a patient of -1 has none of its own test data files.
    void Add(std::string_view stored, ValueKind kind, std::int32_t patient = -1);
    // Makes the search from the values added, once: none is added after, and the values are
    // then known by their search alone.
    void Seal();

    // Every form of every value.
    const PatternSearch& Search() const { return search_; }
    // The values of the patients whose rows name this test data file, sorted: its path in the
    // copy ('/' between folders), letter case folded, as stored (Windows-1252). False when no row
    // names it. Needs the values sealed.
    bool ValuesOfFile(const std::string& foldedPath, std::vector<std::uint32_t>& values) const;

    // Each original value standing on its own in the text becomes "<name>".
    std::string Masked(std::string_view text) const;

private:
    // Values are kept once each, their bytes in one block; they are found again by a table of
    // their indices while values are added. A test data file is known by a 32-bit hash of its
    // path: two paths of one hash give each file the values of both patients, which is searched
    // for more, never less.
    std::uint32_t Intern(std::string_view stored, ValueKind kind);
    void NotePatientValue(std::uint32_t patient, std::uint32_t value);
    void RefuseOnceSealed() const;
    std::string_view Stored(std::uint32_t value) const;
    std::size_t FindSlot(std::string_view stored, ValueKind kind) const;
    void AddTestDataFile(std::uint32_t patient, const std::string& type,
                         const std::string& storedName);
    // The values noted so far as lists by patient, and the files sorted, in as little room as
    // they fit.
    void GroupByPatient();
    static std::uint32_t PathHash(std::string_view foldedPath);

    struct FileOfPatient {
        std::uint32_t Hash;
        std::uint32_t Patient;
        auto operator<=>(const FileOfPatient&) const = default;
    };

    std::string storedBytes_;
    std::vector<std::uint32_t> valueEnd_; // value i is storedBytes_[valueEnd_[i-1], valueEnd_[i])
    std::vector<ValueKind> kinds_;
    std::vector<std::uint32_t> slots_; // value + 1 by hash, 0 for a free slot; empty once grouped
    std::vector<std::pair<std::uint32_t, std::uint32_t>> patientValues_; // (patient, value)
    std::vector<std::uint32_t> patientStart_; // of each patient's values in valueOfPatient_
    std::vector<std::uint32_t> valueOfPatient_;
    std::vector<FileOfPatient> files_;
    std::uint32_t patients_ = 0;
    PatternSearch search_;
    bool grouped_ = true;
    bool sealed_ = true;
    bool searchMade_ = false;
};

} // namespace kestrin
