#pragma once

#include "tools/SampleArchive.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::testing {

// The database client library of the built program folder.
std::string ClientLibrary();

// Makes a sample archive in the folder with the client library of the build, its database of
// the on-disk structure given (12: Firebird 3's engine; 11: Firebird 2.5's).
SampleArchiveSummary MakeArchive(const std::string& folder, int patients, int testsPerPatient = 3,
                                 bool awkward = false, int fileSize = 4096,
                                 const std::string& characterSet = "NONE", int structure = 12);

// The structures the build's engines make: 12, and 11 where Firebird 2.5's engine was built with
// the program (its source at hand).
std::vector<int> BuiltStructures();

// Each case with each of those structures.
template <typename Case>
std::vector<std::pair<Case, int>> EachBuiltStructure(const std::vector<Case>& cases) {
    std::vector<std::pair<Case, int>> all;
    for (const int structure : BuiltStructures()) {
        for (const Case& c : cases) {
            all.emplace_back(c, structure);
        }
    }
    return all;
}

// The on-disk structure a database file's header states ("11.2"), read here byte by byte.
std::string StructureOf(const std::string& database);

// A test data file as the clinic software writes it (folders made as needed), with this identity
// in its patient block and recognisable bytes elsewhere.
void WriteTestDataFile(const std::string& path, const std::string& name, const std::string& id,
                       std::size_t size = 4096);

// Every file under the folder with its content hash and mode, for before-and-after comparisons.
std::map<std::string, std::string> TreeFingerprint(const std::string& folder);

// What runs left in a folder beside their archives, by name, sorted.
struct CopiesBeside {
    std::vector<std::string> Finished;   // copies that took their final name
    std::vector<std::string> Unfinished; // "..._incomplete"
    std::vector<std::string> Reports;
    std::size_t Folders() const { return Finished.size() + Unfinished.size(); }
};
CopiesBeside CopiesIn(const std::string& folder);

} // namespace kestrin::testing
