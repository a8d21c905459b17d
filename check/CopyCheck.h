#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestrin {

namespace firebird {
class Database;
}
class OriginalIdentities;

// One kind of leftover: how many, and where (never the value itself). A place is a path or an
// object's name, which may itself hold a value; a note is the check's own words about it.
struct Finding {
    static constexpr std::size_t kKeptLocations = 1000;
    struct Location {
        std::string Place;
        std::string Note;
    };
    long Count = 0;
    std::vector<Location> Locations; // the first kKeptLocations
    void Add(const std::string& place, const std::string& note = {}, long count = 1);
    void Add(const Finding& other); // other's after this one's own
};

// What still identifies a patient in a finished copy, found by the check's own reading of the
// database and its own walk of the copy, without the rewrite's code.
struct CopyCheckResult {
    Finding Rows; // rows of Downloads without a generated name and ID
    Finding
        TestDataFiles;    // patient blocks whose identity fields are not as the rewrite leaves them
    Finding TableColumns; // text columns holding an original value
    Finding Metadata;     // source text and descriptions of database objects holding one
    Finding DatabaseBytes; // original values in the database file's bytes
    Finding Files;         // files (or what a container holds) with an original value in them
    Finding Names;         // file and folder names holding an original value
    Finding Unchecked;     // what could not be read or looked inside

    bool Clean() const;
    void Add(const CopyCheckResult& other); // other's findings after this one's own
    // One line per kind found, with its count and up to shown places, every original value in
    // the places masked by masked when given.
    std::vector<std::string> Lines(const OriginalIdentities* masked = nullptr,
                                   std::size_t shown = 3) const;
};

// Checks the copy folder (ending in '/') whose database file is databaseName for the values read
// before the run changed anything, in two parts that may overlap: every other file and folder, on
// threads of their own from the start (they are final once scanned, while the database is still
// being rebuilt), and the database, connected, once it is rebuilt. archiveName is the part of the
// copy folder's own name that comes from the archive's; busyNames are files beside the database
// that come and go meanwhile, checked with it or gone by then. The values stay sealed throughout.
class CopyCheck {
public:
    CopyCheck(std::string copyFolder, std::string databaseName, std::string archiveName,
              std::vector<std::string> busyNames, const OriginalIdentities& originals);
    ~CopyCheck();
    CopyCheck(const CopyCheck&) = delete;
    CopyCheck& operator=(const CopyCheck&) = delete;

    // Checks the database, waits for the files, and gives the whole result.
    CopyCheckResult Finish(firebird::Database& database);

private:
    struct Files;
    std::string copyFolder_;
    std::string databaseName_;
    std::string archiveName_;
    const OriginalIdentities& originals_;
    std::unique_ptr<Files> files_;
};

} // namespace kestrin
