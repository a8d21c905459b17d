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

// Every hard case of real archives in one archive made by hand, not by the sample tool.
class HandMadeArchiveTest : public testing::RunFixture {
protected:
    const std::string kMuller = "M\xFCller J\xFCrgen"; // Windows-1252, as stored

    void MakeArchive() {
        fs::create_directories(Archive());
        testing::CreateArchiveDatabase(
            Archive() + "LogData.FB",
            {testing::CreateDownloads({.FileName = "CHAR(30)"}),
             "CREATE TABLE AUDIT_LOG (OLD_NAME VARCHAR(40), OLD_ID VARCHAR(20), OLD_BIRTH DATE)",
             "CREATE TRIGGER DOWNLOADS_AUDIT FOR Downloads AFTER UPDATE AS BEGIN INSERT INTO "
             "AUDIT_LOG VALUES (OLD.PATIENTNAME, OLD.PATIENTID, OLD.DATEOFBIRTH); END",
             "CREATE TABLE CONTACTS (CONTACT_NAME VARCHAR(40))",
             "INSERT INTO CONTACTS VALUES ('BYRNE SEAN')", // in other letter case
             Row(1, "Murphy Aoife", "K0001", "F", "TEQ", "murphy1.dta"),
             Row(2, "Murphy Aoife", "K0001", "T", "ABR", "murphy2"),  // no extension, CHAR
             Row(3, "Byrne Sean", "K0002", "T", "TEQ", "byrne1.dta"), // all rows marked
             Row(4, "Byrne Sean", "K0002", "D", "DPG", "byrne2.dta"),
             Row(5, kMuller, "K0003", "F", "TEQ",
                 "M\xFC"
                 "ller.dta"),
             Row(6, "Patient100001", "ID100001", "F", "TEQ", "stored.dta"),
             Row(7, "Nolan Orla", "K0005", "F", "XYZ", "nolan.dta"),
             Row(8, "Quinn Liam", "id100003", "F", "TEQ", "quinn.dta")});
        testing::WriteTestDataFile(Archive() + "DTAfiles/murphy1.VekTE", "Murphy Aoife", "K0001");
        testing::WriteTestDataFile(Archive() + "ABRfiles/murphy2.VekABR", "Murphy Aoife", "K0001");
        testing::WriteTestDataFile(Archive() + "DTAfiles/byrne1.VekTE", "Byrne Sean", "K0002");
        testing::WriteTestDataFile(Archive() + "DPGfiles/byrne2.VekDPG", "Byrne Sean", "K0002");
        // On disk under its UTF-8 name, in other letter case.
        testing::WriteTestDataFile(Archive() + "DTAfiles/M\xC3\x9CLLER.vekte", kMuller, "K0003");
        testing::WriteTestDataFile(Archive() + "DTAfiles/stored.VekTE", "Patient100001",
                                   "ID100001");
        // Leftovers: a file of a type none of the four, a short one, one no row names.
        testing::WriteTestDataFile(Archive() + "DTAfiles/nolan.VekTE", "Nolan Orla", "K0005");
        testing::WriteTestDataFile(Archive() + "DTAfiles/quinn.VekTE", "Quinn Liam", "id100003",
                                   1000);
        testing::WriteTestDataFile(Archive() + "DTAfiles/orphan.VekTE", "Walsh Ciara", "K0099");
        WriteBytes(Archive() + "export.csv", "id;name\nk0001;murphy aoife\n");
        // A name as UTF-8 writes it, and a note put among the test data files.
        WriteBytes(Archive() + "notes.txt", "Seen: M\xC3\xBCller J\xC3\xBCrgen\n");
        WriteBytes(Archive() + "DTAfiles/readme.txt", "Quinn Liam called\n");
    }

    static std::string Row(int key, const std::string& name, const std::string& id,
                           const std::string& pending, const std::string& type,
                           const std::string& file) {
        return "INSERT INTO Downloads VALUES (" + std::to_string(key) + ", '" + name + "', '" + id +
               "', 'Fore', 'Mother', 'Notes', '1970-01-02', '" + pending + "', '" + type +
               "', NULL, '" + file + "')";
    }

    // The console front end reads the real clock: its copy folder is the one it prints.
    testing::ProgramRun RunConsole(std::vector<std::string> arguments) {
        arguments.push_back(ArchivePath());
        testing::ProgramRun run = testing::RunProgram({.Arguments = arguments}, folder_.Path());
        copy_ = run.Output.empty() ? "" : run.Output.substr(0, run.Output.size() - 1) + "/";
        return run;
    }

    std::size_t CopyFolders() const { return testing::CopiesIn(folder_.Path()).Folders(); }

    std::string ConsoleReport() const {
        return ReadBytes(copy_.substr(0, copy_.size() - 1) + ".report.txt");
    }

    std::string copy_;
};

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
