#include "engine/Messages.h"
#include "support/FileSystem.h"
#include "tests/common/Console.h"
#include "tests/common/Downloads.h"
#include "tests/common/TestDataOracle.h"
#include "tests/engine/HandMadeArchive.h"
#include "tests/engine/RunFixture.h"

#include <filesystem>
#include <set>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

TEST_F(HandMadeArchiveTest, TheKeyFileMapsEveryGeneratedIdentityBackAndIsNeverMisplaced) {
    testing::MakeArchive(Archive(), 4, 2);
    const std::string key = folder_ / "key.csv";
    const testing::ProgramRun run = RunConsole({"--key", key});
    ASSERT_EQ(run.ExitCode(), 0) << run.Errors;
    struct stat info {};
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Built from the two databases alone: generated identity -> original identity and rows.
    const auto original = testing::ReadDownloads(Archive() + "LogData.FB");
    std::map<std::string, std::pair<std::string, int>> expected;
    for (const auto& [id, row] : testing::ReadDownloads(copy_ + "LogData.FB")) {
        auto& entry = expected[*row.at("PATIENTNAME") + "," + *row.at("PATIENTID")];
        entry.first = *original.at(id).at("PATIENTNAME") + "," + *original.at(id).at("PATIENTID");
        ++entry.second;
    }
    std::string lines = "Generated name,Generated ID,Original name,Original ID,Rows\r\n";
    for (const auto& [generated, stored] : expected) {
        lines += generated + "," + stored.first + "," + std::to_string(stored.second) + "\r\n";
    }
    EXPECT_EQ(ReadBytes(key), lines);

    // Never overwritten; never in the archive or where its copy goes, however the path is
    // spelled (through a link into the archive and out again by ".."): refused before any copy.
    fs::create_directory_symlink(Archive() + "DTAfiles", folder_ / "via");
    for (const std::string& misplaced :
         {key, Archive() + "key.csv", folder_ / "Clinic_Anonymous_20990101_000000/key.csv",
          folder_ / "via/../key.csv", folder_ / "via/../DTAfiles/"}) {
        if (!misplaced.starts_with(folder_ / "via")) {
            fs::create_directories(fs::path(misplaced).parent_path());
        }
        const auto unchanged = ReadBytes(key);
        const testing::ProgramRun refused = RunConsole({"--key", misplaced});
        EXPECT_EQ(refused.ExitCode(), 2) << misplaced;
        EXPECT_EQ(ReadBytes(key), unchanged);
        EXPECT_EQ(misplaced == key || misplaced.ends_with("/"), fs::exists(misplaced));
    }
    EXPECT_EQ(CopyFolders(), 2u) << "a refused key file still let a copy be made";
    EXPECT_FALSE(fs::exists(Archive() + "key.csv"));
}

// Where the name and ID columns fold case or accents, every pair of stored values is a patient of
// its own, in its rows, its files and the key; the key holds each name as UTF-8 of the column's
// character set, and gives every patient the same identity again.
TEST_F(HandMadeArchiveTest, PatientsWhoseValuesDifferOnlyInCaseOrAccentsStayApart) {
    struct Case {
        const char* set;
        const char* collation;
        std::string accented; // "Smith" with an i acute, stored in the set
    };
    const Case cases[] = {
        {"WIN1252", "WIN_PTBR", "Sm\xEDth"},
        {"ISO8859_1", "ES_ES_CI_AI", "Sm\xEDth"},
        {"UTF8", "UNICODE_CI_AI", "Sm\xC3\xADth"},
    };
    const std::vector<std::pair<std::string, std::string>> patients = {
        {"Smith", "k1"}, {"SMITH", "k1"}, {"smith", "K1"}, {"", "k1"}, {"Smith", "k1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collation);
        testing::TempFolder scratch;
        const std::string archive = scratch / "Clinic/";
        fs::create_directories(archive);
        const std::string text = std::string(" CHARACTER SET ") + c.set + " COLLATE " + c.collation;
        std::vector<std::string> statements = {
            testing::CreateDownloads({.TextOptions = text, .FileName = "CHAR(30)", .Key = false}),
            "CREATE INDEX DOWNLOADS_NAME ON Downloads (PATIENTNAME)"};
        std::vector<std::pair<std::string, std::string>> stored = patients;
        stored.emplace_back(c.accented, "k1");
        stored.emplace_back("", "k1"); // a null name, which counts as the empty one
        for (std::size_t row = 0; row < stored.size(); ++row) {
            const std::string file = "p" + std::to_string(row) + ".dta";
            std::string insert = Row(static_cast<int>(row) + 1, stored[row].first,
                                     stored[row].second, "F", "TEQ", file);
            insert.replace(insert.find("'" + stored[row].first + "'"), stored[row].first.size() + 2,
                           row + 1 == stored.size()
                               ? std::string("NULL")
                               : "_" + std::string(c.set) + " '" + stored[row].first + "'");
            statements.push_back(insert);
            testing::WriteTestDataFile(archive + "DTAfiles/p" + std::to_string(row) + ".VekTE",
                                       stored[row].first, stored[row].second);
        }
        testing::CreateArchiveDatabase(archive + "LogData.FB", statements);
        const auto before = testing::TreeFingerprint(archive);
        const std::string key = scratch / "key.csv";
        const testing::ProgramRun run = testing::RunProgram(
            {.Arguments = {"--key", key, ExcludeTrailingDelimiter(archive)}}, scratch.Path());
        ASSERT_EQ(run.ExitCode(), 0) << run.Errors;
        EXPECT_TRUE(testing::TreeFingerprint(archive) == before) << "the archive was changed";
        const std::string copy = run.Output.substr(0, run.Output.size() - 1) + "/";

        // Each stored pair (a null name with the empty one) has one identity, its own, in every
        // row and in every row's file.
        const auto original = testing::ReadDownloads(archive + "LogData.FB");
        std::map<std::pair<std::string, std::string>, std::set<std::string>> identities;
        for (const auto& [id, row] : testing::ReadDownloads(copy + "LogData.FB")) {
            const auto& was = original.at(id);
            const std::string generated = *row.at("PATIENTNAME") + "," + *row.at("PATIENTID");
            identities[{was.at("PATIENTNAME").value_or(""), *was.at("PATIENTID")}].insert(
                generated);
            const auto block = testing::ReadBlockIdentity(*testing::TestDataFileOf(row, copy));
            ASSERT_TRUE(block);
            EXPECT_EQ(block->Name + "," + block->Id, generated);
        }
        std::set<std::string> given;
        for (const auto& [patient, generated] : identities) {
            EXPECT_EQ(generated.size(), 1u) << patient.first << "/" << patient.second;
            given.insert(*generated.begin());
        }
        EXPECT_EQ(given.size(), identities.size()) << "two patients share an identity";
        EXPECT_EQ(identities.size(), 5u);

        // The key lists exactly the identities the rows carry, with the names as UTF-8.
        std::set<std::string> listed;
        const std::string lines = ReadBytes(key);
        for (std::size_t at = lines.find('\n') + 1; at < lines.size();
             at = lines.find('\n', at) + 1) {
            const std::string line = lines.substr(at, lines.find('\r', at) - at);
            listed.insert(line.substr(0, line.find(',', line.find(',') + 1)));
        }
        EXPECT_EQ(listed, given);
        EXPECT_NE(lines.find("Sm\xC3\xADth,k1"), std::string::npos) << lines;

        // Given back, the key gives every patient the same identity again.
        for (const auto& entry : fs::directory_iterator(scratch.Path())) {
            if (entry.path().filename().string().find("_Anonymous_") != std::string::npos) {
                fs::remove_all(entry.path());
            }
        }
        const testing::ProgramRun again =
            testing::RunProgram({.Arguments = {"--reuse-key", key, "--key", scratch / "key2.csv",
                                               ExcludeTrailingDelimiter(archive)}},
                                scratch.Path());
        ASSERT_EQ(again.ExitCode(), 0) << again.Errors;
        const std::string second = again.Output.substr(0, again.Output.size() - 1) + "/";
        for (const auto& [id, row] : testing::ReadDownloads(second + "LogData.FB")) {
            const auto& was = original.at(id);
            const std::pair patient{was.at("PATIENTNAME").value_or(""), *was.at("PATIENTID")};
            EXPECT_EQ(*identities[patient].begin(),
                      *row.at("PATIENTNAME") + "," + *row.at("PATIENTID"));
        }
    }
}

// A key written by an earlier version, which read every archive's values as Windows-1252 and so
// wrote the names of a UTF-8 archive converted twice, still gives its patients their identity.
TEST_F(HandMadeArchiveTest, AKeyOfAUtf8ArchiveWrittenByTheEarlierVersionIsStillGivenBack) {
    fs::create_directories(Archive());
    const std::string text = " CHARACTER SET UTF8";
    std::string insert = Row(1, "M\xC3\xBCller", "K1", "F", "XYZ", "a.dta");
    testing::CreateArchiveDatabase(
        Archive() + "LogData.FB",
        {testing::CreateDownloads({.TextOptions = text, .FileName = "CHAR(30)", .Key = false}),
         insert.replace(insert.find("'M"), 1, "_UTF8 '")});
    const std::string old = folder_ / "old.csv";
    WriteBytes(old, "Generated name,Generated ID,Original name,Original ID,Rows\r\n"
                    "Patient100007,ID100007,M\xC3\x83\xC2\xBCller,K1,1\r\n");
    const std::string key = folder_ / "key.csv";
    const testing::ProgramRun run = RunConsole({"--reuse-key", old, "--key", key});
    ASSERT_EQ(run.ExitCode(), 0) << run.Errors;
    EXPECT_EQ(ReadBytes(key), "Generated name,Generated ID,Original name,Original ID,Rows\r\n"
                              "Patient100007,ID100007,M\xC3\xBCller,K1,1\r\n");
}

TEST_F(HandMadeArchiveTest, AKeyOpenedInASpreadsheetRunsNoFormula) {
    fs::create_directories(Archive());
    testing::CreateArchiveDatabase(
        Archive() + "LogData.FB",
        {"CREATE TABLE Downloads (DOWNLOADID INTEGER, PATIENTNAME VARCHAR(40), PATIENTID "
         "VARCHAR(20), FORENAME VARCHAR(40), MOTHERSNAME VARCHAR(40), NOTES VARCHAR(200), "
         "DATEOFBIRTH DATE, PendingDelete CHAR(1), TestType VARCHAR(5), TestTypeSub INTEGER, "
         "DTAFileName VARCHAR(30))",
         Row(1, "=HYPERLINK(\"x\",\"y\")", "@K1", "F", "XYZ", "a.dta")});
    const std::string key = folder_ / "key.csv";
    const testing::ProgramRun run = RunConsole({"--key", key});
    ASSERT_EQ(run.ExitCode(), 0) << run.Errors;
    EXPECT_EQ(ReadBytes(key),
              "Generated name,Generated ID,Original name,Original ID,Rows\r\n"
              "Patient100000,ID100000,\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",'@K1,1\r\n");
}

} // namespace
} // namespace kestrin
