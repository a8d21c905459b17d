#include "tests/engine/HandMadeArchive.h"
#include "engine/Messages.h"
#include "support/FileSystem.h"
#include "tests/common/Console.h"
#include "tests/common/Downloads.h"
#include "tests/common/TestDataOracle.h"
#include "tests/engine/RunFixture.h"

#include <filesystem>
#include <set>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

TEST_F(HandMadeArchiveTest, EveryRowAnonymisedAndEveryLeftoverReportedByKind) {
    MakeArchive();
    const auto before = testing::TreeFingerprint(Archive());
    const testing::ProgramRun run = RunConsole({});
    EXPECT_EQ(run.ExitCode(), 4) << run.Errors;
    EXPECT_EQ(testing::TreeFingerprint(Archive()), before) << "the selected archive changed";
    ASSERT_TRUE(copy_.ends_with("/") && fs::exists(copy_)) << run.Errors;

    const auto original = testing::ReadDownloads(Archive() + "LogData.FB");
    const auto copy = testing::ReadDownloads(copy_ + "LogData.FB");
    std::map<std::string, std::string> identityOf; // generated name -> stored name
    for (const auto& [key, row] : copy) {
        const std::string name = row.at("PATIENTNAME").value_or("");
        const std::string id = row.at("PATIENTID").value_or("");
        ASSERT_TRUE(name.starts_with("Patient1")) << key << " kept " << name;
        EXPECT_EQ(id, "ID" + name.substr(7)) << key;
        EXPECT_EQ(row.at("PENDINGDELETE"), original.at(key).at("PENDINGDELETE")) << key;
        const std::string stored = *original.at(key).at("PATIENTNAME");
        const auto [entry, added] = identityOf.emplace(name, stored);
        EXPECT_EQ(entry->second, stored) << name << " shared by two patients";
    }
    EXPECT_EQ(identityOf.size(), 6u);
    // A stored identity, or a stored ID alone in other letter case, is never given to a patient.
    EXPECT_NE(copy.at(6).at("PATIENTNAME"), "Patient100001") << "a stored identity was reused";
    for (const auto& [key, row] : copy) {
        EXPECT_NE(row.at("PATIENTID"), "ID100003") << key << " was given a stored ID";
    }

    // Rows marked for deletion, a CHAR type and file name, a name stored in Windows-1252.
    for (const int key : {1, 2, 3, 4, 5, 6}) {
        const auto file = testing::TestDataFileOf(copy.at(key), copy_);
        ASSERT_TRUE(file) << key;
        const auto block = testing::ReadBlockIdentity(*file);
        EXPECT_EQ(block->Name, copy.at(key).at("PATIENTNAME")) << *file;
        EXPECT_EQ(block->Id, copy.at(key).at("PATIENTID")) << *file;
    }

    // The audit trigger did not fire, and it is active again as in the archive.
    EXPECT_TRUE(testing::QueryRows(copy_ + "LogData.FB", "SELECT * FROM AUDIT_LOG").empty());
    EXPECT_EQ(testing::QueryRows(copy_ + "LogData.FB",
                                 "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE "
                                 "RDB$TRIGGER_NAME = 'DOWNLOADS_AUDIT'"),
              (std::vector<std::vector<std::string>>{{"0"}}));

    // Each kind of leftover with its count and places.
    for (const std::string line :
         {"Test data files still holding a name or ID: 3 (DTAfiles/",
          "Table columns holding an original name or ID: 1 (CONTACTS.CONTACT_NAME (1 values))",
          "Original names or IDs in the bytes of the database file: ",
          "Files holding an original name or ID: 3 ("}) {
        EXPECT_NE(run.Errors.find(line), std::string::npos) << line << "\n" << run.Errors;
    }
    EXPECT_NE(run.Errors.find(std::string("warning: ") + messages::kWarningFound),
              std::string::npos);
    // The report names every place.
    const std::string report = ConsoleReport();
    for (const char* leftover : {"nolan.VekTE", "quinn.VekTE", "orphan.VekTE", "export.csv",
                                 "notes.txt", "DTAfiles/readme.txt"}) {
        EXPECT_NE(report.find(leftover), std::string::npos) << leftover;
    }

    // The report may travel with the copy: no original value in it.
    EXPECT_NE(report.find("Outcome: finished, but some of it still identifies patients"),
              std::string::npos)
        << report;
    for (const auto& [key, row] : original) {
        for (const char* column : {"PATIENTNAME", "PATIENTID"}) {
            const std::string value = row.at(column).value_or("");
            EXPECT_EQ(report.find(value), std::string::npos) << value << " in the report";
        }
    }
    EXPECT_EQ(report.find("Walsh"), std::string::npos);
}

TEST_F(HandMadeArchiveTest, AClearArchiveSucceedsAndItsReportFindsNothing) {
    testing::MakeArchive(Archive(), 5, 2);
    const testing::ProgramRun run = RunConsole({});
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors;
    EXPECT_EQ(run.Errors, std::string(messages::kSuccess) + "\n");
    EXPECT_TRUE(copy_.starts_with(folder_ / "Clinic_Anonymous_")) << run.Output;
    EXPECT_EQ(CopyFolders(), 1u) << "an unfinished folder was left";
    const std::string report = ConsoleReport();
    EXPECT_NE(report.find("Outcome: finished\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Check of the copy: nothing found"), std::string::npos) << report;
    EXPECT_NE(report.find("Test data files rewritten: 10\n"), std::string::npos) << report;
}

// The engine sorts what does not fit its memory in a temporary folder: where it cannot, the run
// ends with that folder named and what to do, the archive as it was. Engine settings keep only
// 64 KiB of a sort in memory: the scan's sort of 1 200 names needs more; that of 390 names does
// not, but the rebuild's sort of as many keys of 1 000 bytes for an index of the archive's does.
TEST_F(HandMadeArchiveTest, ASortWithNoRoomInTheTemporaryFolderSaysWhereAndWhatToDo) {
    const std::string engine = folder_ / "engine/";
    fs::create_directory(engine);
    WriteBytes(engine + "firebird.conf", "TempCacheLimit = 65536\n");
    fs::copy_file(std::string(KESTRIN_APP_DIR) + "bin/plugins.conf", engine + "plugins.conf");
    const std::string notAFolder = folder_ / "not-a-folder";
    WriteBytes(notAFolder, "");
    struct Case {
        const char* Sort;
        int Patients;
        std::vector<std::string> Statements;
        const char* Message;
    };
    const std::vector<Case> cases = {
        {"the scan's", 400, {}, messages::kSortFailed},
        {"the rebuild's",
         130,
         {"ALTER TABLE Downloads ADD WIDE VARCHAR(1000)",
          "UPDATE Downloads SET WIDE = LPAD(DOWNLOADID, 1000, 'y')",
          "CREATE INDEX IDX_DOWNLOADS_WIDE ON Downloads (WIDE)"},
         messages::kRebuildSortFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sort);
        fs::remove_all(Archive());
        for (const auto& entry : fs::directory_iterator(folder_.Path())) {
            if (entry.path().filename().string().starts_with("Clinic_Anonymous_")) {
                fs::remove_all(entry.path()); // the case before, in the same second
            }
        }
        testing::MakeArchive(Archive(), c.Patients, 3);
        if (!c.Statements.empty()) {
            testing::ExecuteStatements(Archive() + "LogData.FB", c.Statements);
        }
        const auto before = testing::TreeFingerprint(Archive());
        const testing::ProgramRun run = testing::RunProgram(
            {.Arguments = {ArchivePath()},
             .Environment = {{"FIREBIRD", engine}, {"FIREBIRD_TMP", notAFolder}}},
            folder_.Path());
        EXPECT_EQ(run.ExitCode(), 1) << run.Errors;
        EXPECT_NE(run.Errors.find(std::string("error: ") + c.Message + notAFolder +
                                  messages::kSortFailedAdvice + "\n"),
                  std::string::npos)
            << run.Errors;
        EXPECT_EQ(testing::TreeFingerprint(Archive()), before) << "the selected archive changed";
    }
}

// The program's own engine settings need its list of engines and its link to the system's
// character sets; where one is missing or leads nowhere, the run keeps the system's settings of
// Firebird 3's engine, and a database with a character set of its own still opens.
TEST_F(HandMadeArchiveTest, AnArchiveWithACharacterSetOpensWhateverTheProgramFolderLacks) {
    testing::MakeArchive(Archive(), 5, 2, false, 4096, "WIN1252");
    const fs::path built = KESTRIN_APP_DIR;
    const fs::path program = folder_ / "program";
    // Where bin/intl may lead: an empty folder, one whose module is a library but not the
    // engine's character sets.
    const fs::path empty = folder_ / "empty", other = folder_ / "other";
    fs::create_directories(empty);
    fs::create_directories(other);
    fs::copy_file(fs::canonical(built / "bin/libfbembed.so"), other / "libfbintl.so");
    struct Case {
        const char* Name;
        std::vector<std::string> Files;
        fs::path Intl = {};        // what bin/intl links to, when not the build's
        std::string Firebird = {}; // FIREBIRD as the user set it
    };
    const std::vector<Case> cases = {
        {"whole", {"firebird.conf", "plugins.conf", "intl"}},
        {"no character-set link", {"firebird.conf", "plugins.conf"}},
        {"a character-set link to an empty folder", {"firebird.conf", "plugins.conf"}, empty},
        {"a character-set link to another library", {"firebird.conf", "plugins.conf"}, other},
        {"no settings", {"plugins.conf", "intl"}},
        {"no list of engines", {"firebird.conf", "intl"}},
        {"the user naming the program's own folder",
         {"firebird.conf", "plugins.conf", "intl"},
         {},
         program / "bin"},
        // The engine would expand it without end: the program's own folder is taken instead.
        {"the user naming a folder the engine would expand",
         {"firebird.conf", "plugins.conf", "intl"},
         {},
         "$(root)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(program);
        fs::create_directories(program / "bin");
        fs::copy_file(built / "kestrin-anonymise-cli", program / "kestrin-anonymise-cli");
        fs::copy_symlink(built / "bin/libfbembed.so", program / "bin/libfbembed.so");
        for (const std::string& file : c.Files) {
            fs::copy(built / "bin" / file, program / "bin" / file, fs::copy_options::copy_symlinks);
        }
        if (!c.Intl.empty()) {
            fs::create_directory_symlink(c.Intl, program / "bin/intl");
        }
        std::vector<std::pair<std::string, std::string>> environment;
        if (!c.Firebird.empty()) {
            environment.emplace_back("FIREBIRD", c.Firebird);
        }
        const testing::ProgramRun run =
            testing::RunProgram({.Program = program / "kestrin-anonymise-cli",
                                 .Arguments = {ArchivePath()},
                                 .Environment = environment},
                                folder_.Path());
        EXPECT_EQ(run.ExitCode(), 0) << run.Errors;
        const std::string copy = run.Output.substr(0, run.Output.find('\n'));
        const auto rows = testing::QueryRows(
            copy + "/LogData.FB", "SELECT DISTINCT PATIENTNAME FROM Downloads", "SYSDBA");
        EXPECT_EQ(rows.size(), 5u);
        for (const auto& row : rows) {
            EXPECT_TRUE(row.at(0).starts_with("Patient1000")) << row.at(0);
        }
        fs::remove_all(copy);
        fs::remove(copy + ".report.txt");
    }
    // A folder the user names that holds the list of engines but no character sets: a clear error
    // whichever step meets the character set first (the scan, the rebuild, a patient's update),
    // the copy removed, the archive as it was.
    const fs::path noCharacterSets = folder_ / "no-character-sets";
    fs::create_directories(noCharacterSets);
    fs::copy_file(built / "bin/plugins.conf", noCharacterSets / "plugins.conf");
    const std::vector<std::pair<const char*, std::vector<std::string>>> archives = {
        {"the archive's default", {}},
        {"another table's index",
         {"CREATE TABLE Extra (C VARCHAR(20) CHARACTER SET WIN1252)",
          "INSERT INTO Extra VALUES ('one')", "CREATE INDEX IDX_EXTRA ON Extra (C)"}},
        {"a column of Downloads the update clears",
         {"ALTER TABLE Downloads DROP NOTES",
          "ALTER TABLE Downloads ADD NOTES VARCHAR(200) CHARACTER SET WIN1252"}},
    };
    for (const auto& [where, statements] : archives) {
        SCOPED_TRACE(where);
        if (!statements.empty()) {
            fs::remove_all(Archive());
            testing::MakeArchive(Archive(), 5, 2);
            testing::ExecuteStatements(Archive() + "LogData.FB", statements);
        }
        const auto before = testing::TreeFingerprint(Archive());
        const testing::ProgramRun run = testing::RunProgram(
            {.Arguments = {ArchivePath()}, .Environment = {{"FIREBIRD", noCharacterSets}}},
            folder_.Path());
        EXPECT_EQ(run.ExitCode(), 1) << run.Errors;
        EXPECT_NE(run.Errors.find(std::string("error: ") + messages::kCharacterSetMissing + "\n"),
                  std::string::npos)
            << run.Errors;
        EXPECT_EQ(CopyFolders(), 0u) << "a copy was left";
        EXPECT_EQ(testing::TreeFingerprint(Archive()), before) << "the selected archive changed";
    }
}

} // namespace
} // namespace kestrin
