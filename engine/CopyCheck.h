#pragma once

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
    // One line per kind found, with its count and up to shown places, every original value in
    // the places masked by masked when given.
    std::vector<std::string> Lines(const OriginalIdentities* masked = nullptr,
                                   std::size_t shown = 3) const;
};

// Checks the copy folder (ending in '/') whose database file is databaseName, connected, for the
// values read before the run changed anything. archiveName is the part of the copy folder's own
// name that comes from the archive's.
CopyCheckResult CheckCopy(const std::string& copyFolder, const std::string& databaseName,
                          const std::string& archiveName, firebird::Database& database,
                          const OriginalIdentities& originals);

} // namespace kestrin
