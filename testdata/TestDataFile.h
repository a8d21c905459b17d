#pragma once

#include "testdata/PatientBlockLayout.h"
#include "testdata/TestDataFolders.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrin {

namespace firebird {
class Query;
}

// An input/output error on a test data file; nothing in the run catches it.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const std::string& message, int systemError = 0)
        : std::runtime_error(message), systemError_(systemError) {}
    int SystemError() const { return systemError_; } // errno; 0 for a fault of the file's own

private:
    int systemError_;
};

inline constexpr long kSmallestRewrittenFile = 2048;

struct TestDataLocation {
    std::string SubFolder; // "DTAfiles", "ABRfiles" or "DPGfiles"
    std::string Extension; // ".VekTE", ...
};

// The sub-folder and extension of a test type; none for a type that has no test data file.
// The sub-type is asked for only for "DP".
std::optional<TestDataLocation> LocationOfTestType(const std::string& testType,
                                                   const std::function<int()>& testSubType);

// The stored name with its extension replaced: x.dta, a.b.dta and x become x.VekTE, a.b.VekTE,
// x.VekTE.
std::string ReplaceExtension(const std::string& storedName, const std::string& extension);

// Writes the generated identity into the patient block of the open file and clears three more
// fields; a file shorter than 2048 bytes (its size as measured once it was opened) is left as it
// is (TooShort).
FileSkip RewritePatientBlock(int file, off_t size, const std::string& path,
                             const std::string& generatedName, const std::string& generatedId,
                             const RewriteFault& fault = {});

// Where a test's file lies in the copy: its sub-folder and its name as stored.
struct TestDataName {
    std::string SubFolder;
    std::string StoredName;
};

// The file of a selected test row; none for a test type without one.
std::optional<TestDataName> TestDataNameOf(const firebird::Query& row);

// Finds a test's file in the copy and rewrites it, or says why not.
FileSkip RewriteTestDataFile(TestDataFolders& folders, const TestDataName& file,
                             const std::string& generatedName, const std::string& generatedId,
                             const RewriteFault& fault = {});

} // namespace kestrin
