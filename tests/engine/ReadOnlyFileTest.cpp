#include "tests/common/Downloads.h"
#include "tests/common/TestDataOracle.h"
#include "tests/engine/RunFixture.h"

#include "support/FileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace kestrin {
namespace {

namespace fs = std::filesystem;

class ReadOnlyFileTest : public testing::RunFixture {};

TEST_F(ReadOnlyFileTest, AFileOfTheCopyThatCannotBeWrittenEndsTheRunWithAnEscapedError) {
    testing::MakeArchive(Archive(), 8, 1);
    // The last patient in name order: its file in the copy is taken over by another program
    // (a socket, which no one can open for writing, not even root).
    const auto rows = testing::ReadDownloads(Archive() + "LogData.FB");
    const auto last = std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.at("PATIENTNAME") < b.second.at("PATIENTNAME");
    });
    const auto file = testing::TestDataFileOf(last->second, Archive());
    ASSERT_TRUE(file);
    const std::string inCopy = Unfinished() + file->substr(Archive().size());
    const auto before = testing::TreeFingerprint(Archive());
    RunSettings settings = Settings();
    int patients = 0;
    settings.Checkpoint = [&](RunPoint point) {
        if (point == RunPoint::PatientDone && ++patients == 7) {
            testing::ReplaceWithSocket(inCopy);
        }
    };
    AnonymisationRun run(host_, settings);
    try {
        run.Execute();
        ADD_FAILURE() << "the run ended without an error";
    } catch (const std::exception& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Cannot open test data file " + inCopy), std::string::npos) << text;
        EXPECT_NE(text.find("The unfinished copy is in: " + ExcludeTrailingDelimiter(Unfinished())),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
    EXPECT_FALSE(fs::exists(Copy()));
    std::set<std::string> names;
    for (const auto& [key, row] : testing::ReadDownloads(Unfinished() + "LogData.FB")) {
        names.insert(row.at("PATIENTNAME").value_or(""));
    }
    // Seven patients committed, and the last one's update is committed too as the error passed.
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names.count("Patient100006"), 1u);
    EXPECT_EQ(names.count("Patient100007"), 1u);
}

} // namespace
} // namespace kestrin
