/*
 * Test helpers around sample archives: they make one with the build's client library, list the
 * on-disk structures the build can make and read a database's structure back from its header. They
 * also write test data files with a known identity, capture a folder tree for before-and-after
 * comparison, and sort the copies and reports a run leaves beside an archive.
 */
#include "tests/common/Archive.h"

#include "tests/common/TempFolder.h"
#include "tools/PatientBlock.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace kestrin::testing {

std::string ClientLibrary() {
    return std::string(KESTRIN_APP_DIR) + "bin/libfbembed.so";
}

SampleArchiveSummary MakeArchive(const std::string& folder, int patients, int testsPerPatient,
                                 bool awkward, int fileSize, const std::string& characterSet,
                                 int structure) {
    SampleArchiveOptions options;
    options.Folder = folder;
    options.LibraryName = ClientLibrary();
    options.Patients = patients;
    options.TestsPerPatient = testsPerPatient;
    options.Awkward = awkward;
    options.FileSize = fileSize;
    options.CharacterSet = characterSet;
    options.Structure = structure;
    return MakeSampleArchive(options);
}

std::vector<int> BuiltStructures() {
    return KESTRIN_HAS_FIREBIRD25 ? std::vector<int>{12, 11} : std::vector<int>{12};
}

std::string StructureOf(const std::string& database) {
    const std::string header = ReadBytes(database).substr(0, 128);
    const auto word = [&](std::size_t at) {
        // A little-endian 16-bit word at a byte offset of the header.
        return static_cast<unsigned char>(header[at]) |
               (static_cast<unsigned char>(header[at + 1]) << 8);
    };
    // The word's top bit is cleared, e.g. bytes 0x0C 0x80 give 0x800C & 0x7FFF = 12.
    const int major = word(18) & 0x7FFF;
    // Firebird 3 moved the minor version from byte 62 to 64.
    return std::to_string(major) + "." + std::to_string(word(major < 12 ? 62 : 64));
}

void WriteTestDataFile(const std::string& path, const std::string& name, const std::string& id,
                       std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Printable filler from 0x21 to 0x7A; e.g. byte 13 gets 0x21 + 91 % 90 = 0x22.
        bytes[i] = static_cast<char>(0x21 + (i * 7) % 90);
    }
    char* block = bytes.data() + sample::kBlockOffset;
    for (const auto& [field, text] : {std::pair{sample::kName, name}, std::pair{sample::kId, id}}) {
        // The field is zeroed first, so a shorter text is NUL-padded and a longer one is cut at
        // the field's length.
        std::fill(block + field.Offset, block + field.Offset + field.Length, '\0');
        std::copy(text.begin(), text.begin() + std::min<long>(text.size(), field.Length),
                  block + field.Offset);
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteBytes(path, bytes);
}

std::map<std::string, std::string> TreeFingerprint(const std::string& folder) {
    std::map<std::string, std::string> fingerprint;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        // lstat describes a link itself rather than its target.
        lstat(entry.path().c_str(), &info);
        const std::string relative = std::filesystem::relative(entry.path(), folder).string();
        // Mode and modification time to the nanosecond; a regular file's value also carries its
        // whole content, so any write shows as a change.
        std::string value = std::to_string(info.st_mode) + ":" +
                            std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec);
        if (entry.is_regular_file()) {
            value += ":" + ReadBytes(entry.path());
        }
        // Keyed by path relative to the folder, so trees in different places compare equal.
        fingerprint[relative] = value;
    }
    return fingerprint;
}

CopiesBeside CopiesIn(const std::string& folder) {
    CopiesBeside copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Only entries with "_Anonymous_" in their name count; other entries beside them are
        // passed over.
        if (name.find("_Anonymous_") == std::string::npos) {
            continue;
        }
        // Any entry that is not a folder counts as a report.
        if (!entry.is_directory()) {
            copies.Reports.push_back(name);
        } else {
            (name.ends_with("_incomplete") ? copies.Unfinished : copies.Finished).push_back(name);
        }
    }
    for (auto* names : {&copies.Finished, &copies.Unfinished, &copies.Reports}) {
        std::sort(names->begin(), names->end());
    }
    return copies;
}

} // namespace kestrin::testing
