#pragma once

#include "copydb/Credentials.h"

#include <cstdint>
#include <string>

namespace kestrin {

struct SampleArchiveOptions {
    std::string Folder;
    std::string LibraryName;
    int Patients = 20;
    int TestsPerPatient = 3;
    std::uint32_t Seed = 1;
    int FileSize = 4096;
    bool Awkward = false;
    std::string CharacterSet = "NONE";
    int Structure = 12; // the on-disk structure: 12 (Firebird 3), 13 (4) or 11 (2.5, as 11.2)
};

struct SampleArchiveSummary {
    int Rows = 0;
    int Patients = 0;
    int Files = 0;
    std::int64_t Bytes = 0;
};

// The user name and password every archive database answers to.
inline constexpr const char* kArchiveUser = kDatabaseUser;
inline constexpr const char* kArchivePassword = kDatabasePassword;

// Makes an archive folder as the clinic software leaves it; the same options give the same archive.
SampleArchiveSummary MakeSampleArchive(const SampleArchiveOptions& options);

} // namespace kestrin
