/*
 * Runs whole anonymisations against archives whose database is made to refuse one step, and checks
 * what a failure leaves behind. PatientNames reads the archive before the run; NamesAfterRun
 * matches each row of the unfinished copy to the archive's row by the key ReadDownloads returns.
 * Together they show which patients were renamed and committed before the run stopped. Each test
 * expects exactly one message, starting with the failed step's message constant and followed,
 * after a newline, by the database's own text.
 */
#include "engine/Messages.h"
#include "support/FileSystem.h"
#include "tests/common/Downloads.h"
#include "tests/engine/RunFixture.h"

#include <filesystem>
#include <set>

namespace kestrin {
namespace {

class PatientOutcomeTest : public testing::RunFixture {
protected:
    // The stored names in scan order.
    std::vector<std::string> PatientNames() {
        // Gives the distinct stored names sorted by std::set in byte order, with a null name
        // counted as the empty one. The tests expect generated identities to be given out in this
        // order.
        std::set<std::string> names;
        for (const auto& [key, row] : testing::ReadDownloads(Archive() + "LogData.FB")) {
            names.insert(row.at("PATIENTNAME").value_or(""));
        }
        return {names.begin(), names.end()};
    }

    std::map<std::string, std::set<std::string>> NamesAfterRun() {
        std::map<std::string, std::set<std::string>> after; // original name -> names it has now
        const auto original = testing::ReadDownloads(Archive() + "LogData.FB");
        for (const auto& [key, row] : testing::ReadDownloads(Unfinished() + "LogData.FB")) {
            // A patient whose rows now carry two different names shows up as a set of two, which
            // every expectation below rejects.
            after[original.at(key).at("PATIENTNAME").value_or("")].insert(
                row.at("PATIENTNAME").value_or(""));
        }
        return after;
    }
};

TEST_F(PatientOutcomeTest, AFailedUpdateStopsTheRunAndKeepsEarlierPatientsCommitted) {
    testing::MakeArchive(Archive(), 6, 2);
    const auto names = PatientNames();
    // The constraint goes into the unfinished copy along with the rest of the database. So the
    // update giving the third patient in name order the name Patient100002 is refused after the
    // first two updates were committed.
    testing::ExecuteStatements(Archive() + "LogData.FB",
                               {"ALTER TABLE Downloads ADD CONSTRAINT REFUSE CHECK "
                                "(PATIENTNAME <> 'Patient100002')"});
    AnonymisationRun run(host_, Settings());
    run.Execute();
    ASSERT_EQ(host_.Messages.size(), 1u);
    // The database's own text follows, and the unfinished copy is named last.
    const std::string& text = host_.Messages[0].Text;
    EXPECT_TRUE(text.starts_with(std::string(messages::kUpdateFailed) + "\n")) << text;
    EXPECT_NE(text.find("REFUSE"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(messages::kUnfinishedCopy + ExcludeTrailingDelimiter(Unfinished())))
        << text;
    EXPECT_FALSE(std::filesystem::exists(Copy()));
    EXPECT_NE(testing::ReadBytes(Report()).find("Outcome: incomplete"), std::string::npos);
    const auto after = NamesAfterRun();
    // Only the first two names changed, each to a single identity. The third onward keep their
    // stored names, so the refused update left nothing behind.
    EXPECT_EQ(after.at(names[0]), std::set<std::string>{"Patient100000"});
    EXPECT_EQ(after.at(names[1]), std::set<std::string>{"Patient100001"});
    for (std::size_t i = 2; i < names.size(); ++i) {
        EXPECT_EQ(after.at(names[i]), std::set<std::string>{names[i]})
            << "patient " << i << " was processed";
    }
    EXPECT_EQ(host_.Log.back(), std::string("status:") + messages::kStatusIdle);
    EXPECT_TRUE(host_.ControlsEnabled);
}

TEST_F(PatientOutcomeTest, AFailedSelectionKeepsThatPatientsUpdate) {
    testing::MakeArchive(Archive(), 6, 2);
    const auto names = PatientNames();
    // Reading a row of the third patient once renamed fails.
    testing::ExecuteStatements(
        Archive() + "LogData.FB",
        {"ALTER TABLE Downloads ADD TRAP COMPUTED BY (CASE WHEN PATIENTNAME = 'Patient100002' "
         "THEN CAST('x' AS INTEGER) ELSE 0 END)"});
    AnonymisationRun run(host_, Settings());
    run.Execute();
    ASSERT_EQ(host_.Messages.size(), 1u);
    EXPECT_TRUE(host_.Messages[0].Text.starts_with(std::string(messages::kSelectionFailed) + "\n"))
        << host_.Messages[0].Text;
    // Dropping the column in both databases lets NamesAfterRun read the copy's renamed rows
    // without failing again.
    testing::ExecuteStatements(Unfinished() + "LogData.FB", {"ALTER TABLE Downloads DROP TRAP"});
    testing::ExecuteStatements(Archive() + "LogData.FB", {"ALTER TABLE Downloads DROP TRAP"});
    const auto after = NamesAfterRun();
    EXPECT_EQ(after.at(names[1]), std::set<std::string>{"Patient100001"});
    EXPECT_EQ(after.at(names[2]), std::set<std::string>{"Patient100002"});
    EXPECT_EQ(after.at(names[3]), std::set<std::string>{names[3]});
}

TEST_F(PatientOutcomeTest, ANameTooLongForTheColumnIsAnUpdateFailure) {
    std::filesystem::create_directories(Archive());
    // Patient100000, the first generated name, has 13 characters while PATIENTNAME holds 10, so
    // the database refuses the update with a truncation error.
    testing::CreateArchiveDatabase(Archive() + "LogData.FB",
                                   {"CREATE TABLE Downloads (PATIENTNAME VARCHAR(10), PATIENTID "
                                    "VARCHAR(10), FORENAME VARCHAR(10), "
                                    "MOTHERSNAME VARCHAR(10), NOTES VARCHAR(10), DATEOFBIRTH DATE, "
                                    "PendingDelete CHAR(1), TestType VARCHAR(5), "
                                    "TestTypeSub INTEGER, DTAFileName VARCHAR(20))",
                                    "INSERT INTO Downloads (PATIENTNAME, PATIENTID, PendingDelete) "
                                    "VALUES ('Short', 'S1', 'F')"});
    AnonymisationRun run(host_, Settings());
    run.Execute();
    ASSERT_EQ(host_.Messages.size(), 1u);
    const std::string& text = host_.Messages[0].Text;
    EXPECT_TRUE(text.starts_with(std::string(messages::kUpdateFailed) + "\n")) << text;
    EXPECT_NE(text.find("truncation"), std::string::npos) << text;
}

} // namespace
} // namespace kestrin
