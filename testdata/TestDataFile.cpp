/*
 * Finds the test data file of a database row and rewrites that file's patient block.
 * TestDataNameOf maps the row's test type through LocationOfTestType and ReplaceExtension.
 * RewriteTestDataFile opens the file through TestDataFolders, then RewritePatientBlock reads the
 * block at its fixed offset, clears or fills its fields and writes it back at the fault's offset,
 * which is the layout's own unless a test changes it. Failures to read, write or close throw
 * EInOutError with the system's reason, while a file that is skipped comes back as a FileSkip.
 */
#include "testdata/TestDataFile.h"

#include "database/Query.h"
#include "support/WholeIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kestrin {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    // errno is taken first, since building the message can change it.
    const int error = errno;
    throw EInOutError(what + " test data file " + path + ": " + std::strerror(error), error);
}

} // namespace

std::optional<TestDataLocation> LocationOfTestType(const std::string& testType,
                                                   const std::function<int()>& testSubType) {
    // An unknown test type gives no location, so such a row has no file to rewrite.
    if (testType == "TEQ") {
        return TestDataLocation{"DTAfiles", ".VekTE"};
    }
    if (testType == "ABR") {
        return TestDataLocation{"ABRfiles", ".VekABR"};
    }
    if (testType == "DP") {
        // The subtype is fetched through the callback only for "DP", so other rows are never asked
        // for it.
        return TestDataLocation{"DPGfiles", testSubType() == 2 ? ".VekDPZ" : ".VekDP"};
    }
    if (testType == "DPG") {
        return TestDataLocation{"DPGfiles", ".VekDPG"};
    }
    return std::nullopt;
}

std::string ReplaceExtension(const std::string& storedName, const std::string& extension) {
    // Only a dot after the last '\\', '/' or ':' counts as an extension: "name.dta" becomes
    // "name.VekTE", while "dir.x\\name" becomes "dir.x\\name.VekTE".
    const std::size_t start = storedName.find_last_of("\\/:");
    const std::size_t dot = storedName.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (start == std::string::npos || dot > start);
    return (hasExtension ? storedName.substr(0, dot) : storedName) + extension;
}

FileSkip RewritePatientBlock(int file, off_t size, const std::string& path,
                             const std::string& generatedName, const std::string& generatedId,
                             const RewriteFault& fault) {
    using Layout = PatientBlockLayout;
    // A file shorter than kSmallestRewrittenFile is skipped, not treated as a failure.
    if (size < kSmallestRewrittenFile) {
        return FileSkip::TooShort;
    }
    std::array<char, Layout::Size> block{};
    // A short read counts as a failure; pread sets no errno when it returns 0 or more, so EIO is
    // given as the reason.
    const ssize_t read = pread(file, block.data(), block.size(), Layout::Offset);
    if (read != Layout::Size) {
        if (read >= 0) {
            errno = EIO;
        }
        Fail("Cannot read the patient block of", path);
    }
    const auto put = [&](Layout::Range field, const std::string& text) {
        // Range bounds are inclusive, so Name, from 0 to 19, covers 20 bytes.
        const std::size_t length = static_cast<std::size_t>(field.To - field.From + 1);
        // The field is zeroed first, so a shorter text leaves zeros after it and a longer one is
        // cut at the field's length; a 25-byte name keeps its first 20.
        std::memset(block.data() + field.From, 0, length);
        std::memcpy(block.data() + field.From, text.data(), std::min(text.size(), length));
    };
    put(Layout::Forename, {});
    put(Layout::MothersName, {});
    put(Layout::Cleared4, {});
    put(Layout::Id, generatedId);
    put(Layout::Name, generatedName);
    // fault.BlockOffset defaults to Layout::Offset, so the block normally goes back where it was
    // read.
    if (!PwriteWhole(file, block.data(), block.size(), fault.BlockOffset)) {
        Fail("Cannot write the patient block of", path);
    }
    return FileSkip::None;
}

std::optional<TestDataName> TestDataNameOf(const firebird::Query& row) {
    const std::optional<TestDataLocation> location =
        LocationOfTestType(row.FieldByName("TestType").AsString(),
                           [&] { return row.FieldByName("TestTypeSub").AsInteger(); });
    if (!location) {
        return std::nullopt;
    }
    return TestDataName{
        location->SubFolder,
        ReplaceExtension(row.FieldByName("DTAFileName").AsString(), location->Extension)};
}

FileSkip RewriteTestDataFile(TestDataFolders& folders, const TestDataName& file,
                             const std::string& generatedName, const std::string& generatedId,
                             const RewriteFault& fault) {
    TestDataFolders::Found found = folders.Open(file.SubFolder, file.StoredName);
    if (found.Skip != FileSkip::None) {
        return found.Skip;
    }
    // A test can name one file to leave untouched; it is still opened and closed, and it reports
    // no skip.
    const bool leftOut = !fault.LeftOut.empty() && found.Path.ends_with("/" + fault.LeftOut);
    const FileSkip result =
        leftOut ? FileSkip::None
                : RewritePatientBlock(found.File.get(), found.Info.st_size, found.Path,
                                      generatedName, generatedId, fault);
    // The result of close is checked because close can report an error of its own.
    if (found.File.Close() != 0) {
        Fail("Cannot close", found.Path);
    }
    return result;
}

} // namespace kestrin
