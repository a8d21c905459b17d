/*
 * Checks the anonymiser against Firebird 4 archives, with the installed Firebird 4 tools as an
 * outside judge. The fixture's Tool runs a Firebird 4 program in a scratch folder, and Structure
 * reads the on-disk structure version from its header dump. Isql runs a script through Firebird
 * 4's isql and fails the test on any error output. One test anonymises an archive from the sample
 * tool and compares its names with the original's. The other builds an archive by hand with
 * Firebird 4 types and long identifiers, then reads the copy back with isql to see replaced
 * identities and unchanged values.
 */
#include "tests/common/Archive.h"
#include "tests/common/Console.h"
#include "tests/common/Downloads.h"
#include "tests/engine/RunFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

// Archives of Firebird 4 (on-disk structure 13.0), where its engine is installed (Debian 13):
// made by the sample tool and by Firebird 4's own isql, read back by Firebird 4's own tools.
namespace kestrin {
namespace {

namespace fs = std::filesystem;

class Firebird4ArchiveTest : public testing::RunFixture {
protected:
    // A tool of Firebird 4 through Debian's wrapper, which gives it its engine's folder.
    testing::ProgramRun Tool(const std::string& tool, std::vector<std::string> arguments) {
        // The version option goes first, ahead of the tool's own arguments.
        arguments.insert(arguments.begin(), {"--fb-ver", "4.0"});
        // scratch_ / "" gives the scratch folder, with a trailing separator, as the working
        // folder.
        return testing::RunProgram({.Program = "/usr/bin/" + tool, .Arguments = arguments},
                                   scratch_ / "");
    }

    // The structure as Firebird 4's gstat reads it from the header.
    std::string Structure(const std::string& database) {
        const testing::ProgramRun run = Tool("fbstat", {"-h", database});
        std::smatch match;
        // With no match, the whole output and errors are returned behind a "none: " prefix, so a
        // failed comparison with "13.0" shows what the tool printed.
        return std::regex_search(run.Output, match, std::regex(R"(ODS version\s+(\d+\.\d+))"))
                   ? match.str(1)
                   : "none: " + run.Output + run.Errors;
    }

    std::string Isql(const std::string& database, const std::string& script) {
        testing::WriteBytes(scratch_ / "script.sql", script);
        std::vector<std::string> arguments = {"-q", "-user", "SYSDBA", "-i",
                                              scratch_ / "script.sql"};
        // An empty database means the script names its own, as a CREATE DATABASE script does.
        if (!database.empty()) {
            arguments.push_back(database);
        }
        const testing::ProgramRun run = Tool("isql-fb", arguments);
        EXPECT_EQ(run.ExitCode(), 0) << run.Output << run.Errors;
        EXPECT_EQ(run.Errors, "") << script;
        return run.Output;
    }

    testing::TempFolder scratch_;
};

TEST_F(Firebird4ArchiveTest, ASampleArchiveIsAnonymisedIntoACopyOfTheSameStructure) {
    const testing::ProgramRun made = testing::RunProgram(
        {.Program = std::string(KESTRIN_APP_DIR) + "kestrin-sample-archive",
         .Arguments = {"--structure", "13", "--charset", "UTF8", "--patients", "6", ArchivePath()}},
        scratch_ / "");
    ASSERT_EQ(made.ExitCode(), 0) << made.Errors;
    EXPECT_EQ(Structure(Archive() + "LogData.FB"), "13.0");
    // A fingerprint of the whole archive tree, compared after the run to show the archive was only
    // read.
    const auto before = testing::TreeFingerprint(Archive());
    const testing::ProgramRun run = testing::RunProgram(
        {.Arguments = {"--key", scratch_ / "key.csv", ArchivePath()}}, scratch_ / "");
    ASSERT_EQ(run.ExitCode(), 0) << run.Errors;
    EXPECT_EQ(testing::TreeFingerprint(Archive()), before) << "the archive changed";
    // The program prints the copy's folder on its first output line.
    const std::string copy = run.Output.substr(0, run.Output.find('\n'));
    EXPECT_EQ(Structure(copy + "/LogData.FB"), "13.0");
    const auto originals = testing::QueryRows(
        Archive() + "LogData.FB", "SELECT DISTINCT PATIENTNAME FROM Downloads", "SYSDBA");
    const auto names = testing::QueryRows(copy + "/LogData.FB",
                                          "SELECT DISTINCT PATIENTNAME FROM Downloads", "SYSDBA");
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) {
        for (const auto& original : originals) {
            // Each generated name is compared with each original one, so any name carried over
            // into the copy fails the test.
            EXPECT_NE(name.at(0), original.at(0)) << "a real name is left";
        }
    }
    EXPECT_TRUE(fs::file_size(scratch_ / "key.csv") > 0);
}

// Firebird 4's types in the archive's own table, and a table and column whose names are longer
// than Firebird 3 allows: the run goes through, and the check reads that table too.
TEST_F(Firebird4ArchiveTest, AnArchiveMadeByFirebird4sIsqlWithItsNewTypesAndLongNames) {
    fs::create_directories(Archive());
    const std::string kLongTable = "CALLS_TO_THE_CLINIC_KEPT_BY_THE_FRONT_DESK_STAFF";
    const std::string kLongColumn = "PERSON_WHO_RANG_THE_CLINIC_ABOUT_THE_TEST";
    // No database is passed because the script creates it, with WIN1252 as its default character
    // set and with INT128, DECFLOAT and time-zone columns.
    Isql({},
         "CREATE DATABASE '" + Archive() +
             "LogData.FB' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n"
             "CREATE TABLE Downloads (DOWNLOADID INTEGER NOT NULL PRIMARY KEY, TESTDATE DATE, "
             "PATIENTNAME VARCHAR(40), PATIENTID VARCHAR(20), FORENAME VARCHAR(40), "
             "MOTHERSNAME VARCHAR(40), NOTES VARCHAR(200), DATEOFBIRTH DATE, "
             "PendingDelete CHAR(1), TestType VARCHAR(5), TestTypeSub INTEGER, "
             "DTAFileName VARCHAR(120), SERIAL INT128, DOSE DECFLOAT(34), "
             "TAKEN TIMESTAMP WITH TIME ZONE);\n"
             "CREATE TABLE " +
             kLongTable + " (" + kLongColumn +
             " VARCHAR(60));\n"
             "INSERT INTO Downloads VALUES (1, '2014-01-02', 'Murphy Aoife', 'K0001', 'Aoife', "
             "'Mary', 'seen', '1970-03-04', 'F', 'TEQ', 0, 'murphy1.dta', "
             "170141183460469231731687303715884105727, 1.25E-300, "
             "TIMESTAMP '2014-01-02 10:00:00 Europe/Dublin');\n"
             "INSERT INTO Downloads VALUES (2, '2014-01-03', 'Byrne Sean', 'K0002', NULL, NULL, "
             "NULL, NULL, 'F', 'TEQ', 0, 'byrne1.dta', -5, 7, NULL);\n"
             "INSERT INTO " +
             kLongTable + " VALUES ('Byrne Sean rang twice');\nCOMMIT;\n");
    testing::WriteTestDataFile(Archive() + "DTAfiles/murphy1.VekTE", "Murphy Aoife", "K0001");
    testing::WriteTestDataFile(Archive() + "DTAfiles/byrne1.VekTE", "Byrne Sean", "K0002");
    EXPECT_EQ(Structure(Archive() + "LogData.FB"), "13.0");

    const testing::ProgramRun run =
        testing::RunProgram({.Arguments = {ArchivePath()}}, scratch_ / "");
    // Expected 4 rather than 0: the long table's value still holds the name "Byrne Sean", which
    // the report below counts.
    EXPECT_EQ(run.ExitCode(), 4) << run.Errors;
    const std::string copy = run.Output.substr(0, run.Output.find('\n'));
    ASSERT_FALSE(copy.empty()) << run.Errors;
    EXPECT_EQ(Structure(copy + "/LogData.FB"), "13.0");
    const std::string report = testing::ReadBytes(copy + ".report.txt");
    // The long table and column must appear in full, with the one value left in them.
    EXPECT_NE(report.find(kLongTable + "." + kLongColumn + " (1 values)"), std::string::npos)
        << report;
    // Read back by Firebird 4's isql: the identities replaced, its own types as they were.
    const std::string rows =
        Isql(copy + "/LogData.FB", "SET LIST ON; SELECT PATIENTNAME, PATIENTID, SERIAL, DOSE, "
                                   "TAKEN FROM Downloads ORDER BY DOWNLOADID;\n");
    const std::pair<const char*, const char*> expected[] = {
        {"PATIENTNAME", "Patient100000"},
        {"PATIENTID", "ID100000"},
        {"PATIENTNAME", "Patient100001"},
        {"SERIAL", "170141183460469231731687303715884105727"},
        {"DOSE", "1.25E-300"},
        {"TAKEN", "2014-01-02 10:00:00.0000 Europe/Dublin"},
        {"SERIAL", "-5"}};
    // SET LIST ON prints each column as its name, spaces and value on a line of its own, so each
    // pair is sought as a whole line. The rows come in DOWNLOADID order, so Patient100000 belongs
    // to the first row.
    for (const auto& [column, value] : expected) {
        EXPECT_TRUE(std::regex_search(
            rows, std::regex(std::string("\\n") + column + " +" +
                             std::regex_replace(value, std::regex(R"([.+])"), R"(\$&)") + "\\n")))
            << column << " " << value << "\n"
            << rows;
    }
}

} // namespace
} // namespace kestrin
