/*
 * Collects what still identifies a patient in a finished copy. The constructor starts one to four
 * background walks over the copy's files, each with its own share of the entries and its own
 * result. Finish then checks the database's content and raw bytes and the copy folder's own name
 * on the calling thread, and waits for each walk. Findings are merged in that order. Finding keeps
 * a running count and the first locations. CopyCheckResult groups eight Findings, merges them and
 * formats them as lines.
 */
#include "check/CopyCheck.h"

#include "check/CopyCheckParts.h"
#include "check/OriginalIdentities.h"
#include "check/StreamSearch.h"
#include "support/BackgroundTask.h"

#include <algorithm>
#include <thread>

namespace kestrin {
namespace {

// Builds "what: count (place (note), ...)". For example, Count 5 with locations {"a/b",""} and
// {"","row 2"}, and shown 3, gives "Files: 5 (a/b, row 2, ...)". The ", ..." appears because 5 is
// more than the 2 listed.
std::string CountLine(const char* what, const Finding& finding, const OriginalIdentities* masked,
                      std::size_t shown) {
    std::string line = std::string(what) + ": " + std::to_string(finding.Count);
    std::string places;
    // Lists no more than were kept, even when shown is larger.
    const std::size_t listed = std::min(shown, finding.Locations.size());
    for (std::size_t i = 0; i < listed; ++i) {
        const Finding::Location& location = finding.Locations[i];
        const std::string place =
            masked != nullptr ? masked->Masked(location.Place) : location.Place;
        const std::string& note = location.Note;
        places += (places.empty() ? "" : ", ") + (place.empty()  ? note
                                                  : note.empty() ? place
                                                                 : place + " (" + note + ")");
    }
    // With no listed text at all, the line is just the name and the count.
    if (!places.empty()) {
        line += " (" + places + (finding.Count > static_cast<long>(listed) ? ", ..." : "") + ")";
    }
    return line;
}

} // namespace

// The count always grows, but locations stop at kKeptLocations, so Count may exceed
// Locations.size().
void Finding::Add(const std::string& place, const std::string& note, long count) {
    Count += count;
    if (Locations.size() < kKeptLocations) {
        Locations.push_back({place, note});
    }
}

// The other's locations fill only what room is left under the cap, after this one's own.
void Finding::Add(const Finding& other) {
    Count += other.Count;
    for (const Location& location : other.Locations) {
        if (Locations.size() >= kKeptLocations) {
            break;
        }
        Locations.push_back(location);
    }
}

// Pointers to members visit all eight Findings. A new Finding must also be added here, in Clean
// and in Lines.
void CopyCheckResult::Add(const CopyCheckResult& other) {
    for (auto kind :
         {&CopyCheckResult::Rows, &CopyCheckResult::TestDataFiles, &CopyCheckResult::TableColumns,
          &CopyCheckResult::Metadata, &CopyCheckResult::DatabaseBytes, &CopyCheckResult::Files,
          &CopyCheckResult::Names, &CopyCheckResult::Unchecked}) {
        (this->*kind).Add(other.*kind);
    }
}

// True only when every kind's count is zero.
bool CopyCheckResult::Clean() const {
    return Rows.Count + TestDataFiles.Count + TableColumns.Count + Metadata.Count +
               DatabaseBytes.Count + Files.Count + Names.Count + Unchecked.Count ==
           0;
}

std::vector<std::string> CopyCheckResult::Lines(const OriginalIdentities* masked,
                                                std::size_t shown) const {
    // The order of this table fixes the order of the lines.
    const std::pair<const char*, const Finding*> kinds[] = {
        {"Rows of Downloads without a generated name and ID", &Rows},
        {"Test data files still holding a name or ID", &TestDataFiles},
        {"Table columns holding an original name or ID", &TableColumns},
        {"Database objects whose source or description holds an original name or ID", &Metadata},
        {"Original names or IDs in the bytes of the database file", &DatabaseBytes},
        {"Files holding an original name or ID", &Files},
        {"File and folder names holding an original name or ID", &Names},
        {"Could not be checked", &Unchecked},
    };
    std::vector<std::string> lines;
    for (const auto& [what, finding] : kinds) {
        // Kinds with nothing found give no line.
        if (finding->Count > 0) {
            lines.push_back(CountLine(what, *finding, masked, shown));
        }
    }
    return lines;
}

struct CopyCheck::Files {
    std::vector<std::unique_ptr<BackgroundTask<CopyCheckResult>>> Walks;
};

CopyCheck::CopyCheck(std::string copyFolder, std::string databaseName, std::string archiveName,
                     std::vector<std::string> busyNames, const OriginalIdentities& originals)
    : copyFolder_(std::move(copyFolder)), databaseName_(std::move(databaseName)),
      archiveName_(std::move(archiveName)), originals_(originals) {
    // Started last: the walks read the members above. One a core, as reading and searching the
    // files is work for the processor once the copy is in memory.
    files_ = std::make_unique<Files>();
    // hardware_concurrency may return 0; the clamp still gives one walk and never more than four.
    const std::size_t parts = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (std::size_t part = 0; part < parts; ++part) {
        files_->Walks.push_back(std::make_unique<BackgroundTask<CopyCheckResult>>(
            [this, busyNames, share = WalkShare{part, parts}](std::stop_token stop) {
                CopyCheckResult result;
                // Each walk fills its own result, so the threads share no findings until Finish
                // merges them.
                CheckCopyFiles(copyFolder_, databaseName_, busyNames, originals_, result, share,
                               std::move(stop));
                return result;
            }));
    }
}

CopyCheck::~CopyCheck() = default;

CopyCheckResult CopyCheck::Finish(firebird::Database& database) {
    CopyCheckResult result;
    // The database check returns the schema's names, which the byte search below is given
    // alongside the original values.
    const PatternSearch schemaNames = CheckDatabaseContent(database, originals_, result);
    CheckDatabaseBytes(copyFolder_ + databaseName_, originals_, schemaNames, result);
    // The copy's own name comes from the archive's: a folder named after a patient names it too.
    if (HoldsHit(archiveName_, TextRules(originals_))) {
        result.Names.Add({}, "the copy folder's own name");
    }
    // Waits for the walks in part order. Their findings land after the database's in each Finding,
    // so database locations are listed first.
    for (const auto& walk : files_->Walks) {
        result.Add(walk->Wait());
    }
    return result;
}

} // namespace kestrin
