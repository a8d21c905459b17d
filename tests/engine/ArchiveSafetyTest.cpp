/*
 * Tests anonymisation runs against archives built by hand with SQL: different owners, grants,
 * dialects, triggers, extra files, read-only modes, and schemas that are not archives. Each case
 * builds the archive, takes a TreeFingerprint, runs through host_ or as a separate program, and
 * then checks the single message shown. Most cases also check that the fingerprint is unchanged
 * and that no "Clinic_Anonymous_" entry is left or that the expected copy exists. Copies are
 * queried as SYSDBA so that cases granting the run's user nothing can still be read.
 */
#include "copydb/DatabaseMessages.h"
#include "database/Database.h"
#include "engine/Messages.h"
#include "support/FileSystem.h"
#include "tests/common/Console.h"
#include "tests/common/Downloads.h"
#include "tests/engine/RunFixture.h"
#include "tools/PatientBlock.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// Archives as Firebird and a clinic program can leave them, made by hand with plain SQL.
class ArchiveSafetyTest : public testing::RunFixture {
protected:
    // Three patients with one test each, in a database made by this maker.
    void MakeHandMadeArchive(const testing::DatabaseMaker& maker = {},
                             const std::string& dateType = "TIMESTAMP",
                             std::vector<std::string> extra = {}) {
        // create_directories also makes the archive folder itself, which must exist before the
        // database file is created in it.
        fs::create_directories(Archive() + "DTAfiles");
        // This helper defaults to a TIMESTAMP date of birth, unlike the DATE default of
        // DownloadsShape.
        std::vector<std::string> statements = {testing::CreateDownloads({.DateOfBirth = dateType})};
        // Patient i gets DOWNLOADID i+1 and PATIENTID K000i, so the rows are 1/K0000, 2/K0001 and
        // 3/K0002. All share the birth date '1970-01-02'.
        const char* names[] = {"Murphy Aoife", "Byrne Sean", "Walsh Ciara"};
        for (int i = 0; i < 3; ++i) {
            const std::string file = "t" + std::to_string(i);
            statements.push_back("INSERT INTO Downloads VALUES (" + std::to_string(i + 1) + ", '" +
                                 names[i] + "', 'K000" + std::to_string(i) +
                                 "', 'Fore', 'Mother', 'Notes', '1970-01-02', 'F', 'TEQ', NULL, '" +
                                 file + ".dta')");
            // 4096 filler bytes with the patient's name copied at kBlockOffset + kName.Offset.
            // That offset plus the name length must stay inside the 4096 bytes.
            std::string bytes(4096, 'x');
            std::copy_n(names[i], std::strlen(names[i]),
                        bytes.begin() + sample::kBlockOffset + sample::kName.Offset);
            WriteBytes(Archive() + "DTAfiles/" + file + ".VekTE", bytes);
        }
        // Extra statements follow the inserts, so grants and triggers are made on a table that
        // already holds its three rows.
        statements.insert(statements.end(), extra.begin(), extra.end());
        // The database is created last, with the maker's owner, dialect and structure, and all
        // statements run against it.
        testing::CreateArchiveDatabase(Archive() + "LogData.FB", statements, maker);
    }

    void Run() {
        // Uses the fixture's host_, so a test reads the outcome from host_.Messages.
        AnonymisationRun run(host_, Settings());
        run.Execute();
    }

    std::vector<std::string> CopyNames() const {
        std::vector<std::string> names;
        // Only the top level of folder_ is scanned. Any entry whose name starts with the prefix
        // counts, finished or not.
        for (const auto& entry : fs::directory_iterator(folder_.Path())) {
            if (entry.path().filename().string().starts_with("Clinic_Anonymous_")) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // The engine's own full validation of the original; empty when it found nothing. Debian 13's
    // tools run Firebird 4's release unless told otherwise.
    std::string Validation() {
        // Runs gfix with its own lock folder, so it shares no lock files with this process's
        // engine.
        const testing::ProgramRun run = testing::RunProgram(
            {.Program = "/usr/bin/gfix",
             .Arguments = {"-v", "-full", "-user", "SYSDBA", Archive() + "LogData.FB"},
             .Environment = {{"FIREBIRD_LOCK", folder_ / "validation-lock"},
                             {"FIREBIRD_VERSION", "3.0"}}},
            folder_.Path());
        // On a zero exit, any text gfix prints makes the result non-empty. On failure, the raw
        // status and stderr are returned.
        return run.ExitCode() == 0 ? run.Output + run.Errors
                                   : "exit " + std::to_string(run.Status) + ": " + run.Errors;
    }
};

TEST_F(ArchiveSafetyTest, ADatabaseThatNamesOtherFilesIsRefusedAndTheOriginalStaysWhole) {
    // Message defaults to the other-files text. Only the external-table case overrides it.
    struct Case {
        const char* Name;
        std::function<std::vector<std::string>(const std::string& archive)> Statements;
        const char* Finding;
        const char* Message = messages::kDatabaseNamesOtherFiles;
    };
    const std::vector<Case> cases = {
        {"two files",
         [](const std::string& a) {
             // STARTING AT 300 makes the continuation file begin at page 300 of the database.
             return std::vector<std::string>{"ALTER DATABASE ADD FILE '" + a +
                                             "LogData.FB2' STARTING AT 300"};
         },
         "- a continuation file: "},
        {"locked for a physical backup",
         [](const std::string& a) {
             // The difference file has to be declared before BEGIN BACKUP can lock the database
             // for a physical backup.
             return std::vector<std::string>{"ALTER DATABASE ADD DIFFERENCE FILE '" + a +
                                                 "LogData.delta'",
                                             "ALTER DATABASE BEGIN BACKUP"};
         },
         "- a physical backup state other than normal"},
        {"a shadow",
         [](const std::string& a) {
             return std::vector<std::string>{"CREATE SHADOW 1 '" + a + "LogData.shd'"};
         },
         "- other files in its list of files"},
        // A trigger of the database writes each commit into a file of the original.
        {"a table kept in a file outside",
         [](const std::string& a) {
             return std::vector<std::string>{
                 "CREATE TABLE AUDITLOG EXTERNAL FILE '" + a + "audit.txt' (WHAT CHAR(30))",
                 "CREATE TRIGGER AUDIT_COMMIT ON TRANSACTION COMMIT AS BEGIN INSERT INTO "
                 "AUDITLOG VALUES ('commit'); END"};
         },
         "- AUDITLOG: ", messages::kExternalTables},
    };
    // The loop yields (case, structure) pairs, so every case is built again for each structure.
    for (const auto& [c, structure] : testing::EachBuiltStructure(cases)) {
        SCOPED_TRACE(c.Name);
        SCOPED_TRACE("structure " + std::to_string(structure));
        // Each pass starts from an empty archive folder, with nothing left from the previous case.
        fs::remove_all(Archive());
        MakeHandMadeArchive({.Structure = structure});
        // These run after the archive exists, under the maker's default user and dialect but with
        // the same structure.
        testing::ExecuteStatements(Archive() + "LogData.FB", c.Statements(Archive()),
                                   {.Structure = structure});
        // Taken after the extra statements. A commit by the run against the original would add a
        // line to audit.txt, and the comparison below would then fail.
        const auto before = testing::TreeFingerprint(Archive());
        // A fresh host per pass, so Messages holds only this run's single message.
        host_ = testing::RecordingHost(ArchivePath());
        Run();
        ASSERT_EQ(host_.Messages.size(), 1u);
        const std::string& text = host_.Messages[0].Text;
        // The message must begin with its text, a newline, and the database path followed by a
        // colon and a newline.
        EXPECT_TRUE(text.starts_with(std::string(c.Message) + "\n" + Archive() + "LogData.FB:\n"))
            << text;
        EXPECT_NE(text.find(c.Finding), std::string::npos) << text;
        // The removed unfinished copy is named without its trailing delimiter.
        EXPECT_NE(text.find(std::string(messages::kUnfinishedCopyRemoved) +
                            ExcludeTrailingDelimiter(Unfinished())),
                  std::string::npos)
            << text;
        EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
        EXPECT_TRUE(CopyNames().empty());
        if (structure == 12) { // Firebird 3's own tool: the byte-for-byte check stands for 11
            EXPECT_EQ(Validation(), "");
        }
    }
}

TEST_F(ArchiveSafetyTest, ArchivesOfOtherOwnersModesAndDialectsAreAnonymised) {
    struct Case {
        const char* Name;
        testing::DatabaseMaker Maker;
        const char* DateType;
        std::vector<std::string> Extra;
        bool ReadOnly;
        const char* Owner;
        bool DatabaseTrigger = false; // GATE, to be active again in the copy
    };
    const std::vector<Case> cases = {
        {"read-only database", {}, "TIMESTAMP", {}, true, "WEXLAN"},
        {"owned by SYSDBA",
         {.User = "SYSDBA"},
         "TIMESTAMP",
         {"GRANT ALL ON Downloads TO Wexlan"},
         false,
         "SYSDBA"},
        {"owned by SYSDBA, granting the run's user nothing",
         {.User = "SYSDBA"},
         "TIMESTAMP",
         {},
         false,
         "SYSDBA"},
        {"owned by SYSDBA, letting the run's user change one column",
         {.User = "SYSDBA"},
         "TIMESTAMP",
         {"GRANT SELECT ON Downloads TO Wexlan", "GRANT UPDATE (NOTES) ON Downloads TO Wexlan"},
         false,
         "SYSDBA"},
        {"owned by SYSDBA, with a trigger on Downloads",
         {.User = "SYSDBA"},
         "TIMESTAMP",
         {"CREATE TABLE AUDITLOG (N INTEGER)",
          "CREATE TRIGGER DOWNLOADS_AU FOR Downloads AFTER UPDATE AS BEGIN INSERT INTO AUDITLOG "
          "VALUES (1); END"},
         false,
         "SYSDBA"},
        {"owned by a third user",
         {.User = "CLINIC_ADMIN"},
         "TIMESTAMP",
         {"GRANT ALL ON Downloads TO Wexlan"},
         false,
         "CLINIC_ADMIN"},
        {"dialect 3 with a date column", {.Dialect = 3}, "DATE", {}, false, "WEXLAN"},
        {"a trigger on connecting",
         {},
         "TIMESTAMP",
         {"CREATE EXCEPTION NOT_HERE 'not here'",
          "CREATE TRIGGER GATE ON CONNECT AS BEGIN IF (CURRENT_USER <> 'SYSDBA') THEN "
          "EXCEPTION NOT_HERE; END"},
         false,
         "WEXLAN",
         true},
    };
    for (const auto& [c, structure] : testing::EachBuiltStructure(cases)) {
        SCOPED_TRACE(c.Name);
        SCOPED_TRACE("structure " + std::to_string(structure));
        // Copies from earlier passes are removed so that this pass's copy checks and name scans
        // see only this run.
        fs::remove_all(Archive());
        for (const std::string& name : CopyNames()) {
            fs::remove_all(folder_ / name);
        }
        // The case's maker is copied so that only its structure is replaced by the loop's value.
        testing::DatabaseMaker maker = c.Maker;
        maker.Structure = structure;
        MakeHandMadeArchive(maker, c.DateType, c.Extra);
        // The archive is opened with ReadOnly set before the fingerprint and the run.
        // copy.ReadOnly() is later expected to match c.ReadOnly.
        if (c.ReadOnly) {
            firebird::Database database;
            database.DBName = Archive() + "LogData.FB";
            database.LibraryName = testing::ClientLibrary();
            database.DBParams = {
                .UserName = "Wexlan", .Password = kArchivePassword, .ReadOnly = true};
            database.Open();
        }
        // TRIM strips CHAR padding. All five columns are in ORDER BY, so the archive's and the
        // copy's lists compare row for row.
        const std::string privileges =
            "SELECT TRIM(RDB$USER), RDB$PRIVILEGE, TRIM(RDB$GRANTOR), TRIM(RDB$RELATION_NAME), "
            "RDB$FIELD_NAME FROM RDB$USER_PRIVILEGES WHERE RDB$USER_TYPE = 8 ORDER BY 1, 2, 3, 4, "
            "5";
        // Read as SYSDBA, because in some cases the run's user is granted nothing on the archive.
        const auto granted = testing::QueryRows(Archive() + "LogData.FB", privileges, "SYSDBA");
        const auto before = testing::TreeFingerprint(Archive());
        host_ = testing::RecordingHost(ArchivePath());
        // The run must succeed for every owner, mode and dialect listed above, and must leave the
        // archive's fingerprint unchanged.
        Run();
        ASSERT_EQ(host_.Messages.size(), 1u);
        EXPECT_EQ(host_.Messages[0].Text, messages::kSuccess);
        EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
        // The date is encoded as a yyyymmdd number: 30 December 1899 gives 1899*10000 + 12*100 +
        // 30 = 18991230. Every birth date is expected to be that value in the copy.
        const auto rows = testing::QueryRows(
            Copy() + "LogData.FB",
            "SELECT PATIENTNAME, PATIENTID, EXTRACT(YEAR FROM DATEOFBIRTH) * 10000 + "
            "EXTRACT(MONTH FROM DATEOFBIRTH) * 100 + EXTRACT(DAY FROM DATEOFBIRTH) FROM Downloads "
            "ORDER BY DOWNLOADID",
            "SYSDBA");
        ASSERT_EQ(rows.size(), 3u);
        for (const auto& row : rows) {
            EXPECT_TRUE(row[0].starts_with("Patient1000")) << row[0];
            EXPECT_EQ(row[2], "18991230");
        }
        // One row, read from RDB$RELATIONS for RDB$DATABASE: the owner, the count of active GATE
        // triggers, and the count of inactive triggers that are not system triggers.
        const auto owner = testing::QueryRows(
            Copy() + "LogData.FB",
            "SELECT TRIM(RDB$OWNER_NAME), (SELECT COUNT(*) FROM RDB$TRIGGERS WHERE "
            "RDB$TRIGGER_NAME = 'GATE' AND RDB$TRIGGER_INACTIVE = 0), (SELECT COUNT(*) FROM "
            "RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$TRIGGER_INACTIVE = 1) "
            "FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'RDB$DATABASE'",
            "SYSDBA");
        // Unquoted user names are stored in upper case, which is why the expectations say WEXLAN
        // and CLINIC_ADMIN.
        EXPECT_EQ(owner.at(0).at(0), c.Owner);
        EXPECT_EQ(testing::QueryRows(Copy() + "LogData.FB", privileges, "SYSDBA"), granted)
            << "the copy grants what the archive grants";
        EXPECT_EQ(owner.at(0).at(1), c.DatabaseTrigger ? "1" : "0") << "the copy's own trigger";
        EXPECT_EQ(owner.at(0).at(2), "0") << "a trigger left off in the copy";
        // The copy is opened separately only to read its read-only flag.
        firebird::Database copy;
        copy.DBName = Copy() + "LogData.FB";
        copy.LibraryName = testing::ClientLibrary();
        copy.DBParams = {.UserName = "SYSDBA", .Password = kArchivePassword};
        copy.Open();
        EXPECT_EQ(copy.ReadOnly(), c.ReadOnly);
        // The copy must keep the on-disk structure of the archive it came from.
        EXPECT_EQ(testing::StructureOf(Copy() + "LogData.FB"),
                  testing::StructureOf(Archive() + "LogData.FB"));
    }
}

TEST_F(ArchiveSafetyTest, AnotherProgramsDatabaseIsRefusedNamingWhatIsMissing) {
    struct Case {
        const char* Name;
        std::string Schema;
        const char* Missing;
    };
    // Each schema leaves out exactly one thing the run expects, and the message must name that
    // missing piece.
    const Case cases[] = {
        {"no Downloads", "CREATE TABLE Uploads (PATIENTNAME VARCHAR(40))",
         "it has no table Downloads."},
        {"no PATIENTID",
         "CREATE TABLE Downloads (PATIENTNAME VARCHAR(40), FORENAME VARCHAR(40), MOTHERSNAME "
         "VARCHAR(40), NOTES VARCHAR(200), DATEOFBIRTH TIMESTAMP, TestType CHAR(5), TestTypeSub "
         "INTEGER, DTAFileName VARCHAR(30))",
         "its table Downloads has no column PATIENTID."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Archive());
        // MakeHandMadeArchive is not used here, so the archive folder is made directly.
        fs::create_directories(Archive());
        testing::CreateArchiveDatabase(Archive() + "LogData.FB", {c.Schema});
        host_ = testing::RecordingHost(ArchivePath());
        Run();
        ASSERT_EQ(host_.Messages.size(), 1u);
        // Unlike the other-files message, the path here is followed by ": " and the reason on the
        // same line.
        EXPECT_EQ(host_.Messages[0].Text, std::string(messages::kNotAnArchive) + "\n" + Archive() +
                                              "LogData.FB: " + c.Missing + "\n" +
                                              messages::kUnfinishedCopyRemoved +
                                              ExcludeTrailingDelimiter(Unfinished()));
        EXPECT_TRUE(CopyNames().empty());
    }
}

TEST_F(ArchiveSafetyTest, ADatabaseInUseByAnotherProgramIsNotCopied) {
    MakeHandMadeArchive();
    // Another program with the database open and a transaction running.
    const std::string lock = folder_ / "other-lock";
    // isql runs with its own lock folder, and its commands arrive through a pipe opened for
    // writing.
    std::FILE* other =
        popen(("FIREBIRD_LOCK=" + lock + " FIREBIRD_VERSION=3.0 isql-fb -q -user SYSDBA " +
               Archive() + "LogData.FB")
                  .c_str(),
              "w");
    ASSERT_NE(other, nullptr);
    std::fputs("SET TRANSACTION;\nINSERT INTO Downloads (DOWNLOADID) VALUES (99);\n", other);
    // Without the flush the commands could stay buffered, and isql would never open a transaction.
    std::fflush(other);
    // Until its engine holds the file: read from the kernel's list of locks, as a lock taken to
    // find out would keep that engine out for a moment.
    struct stat database {};
    ASSERT_EQ(stat((Archive() + "LogData.FB").c_str(), &database), 0);
    const std::string inode = ":" + std::to_string(database.st_ino) + " ";
    bool held = false;
    // At most 1000 tries of 10 ms, about ten seconds, waiting for the file's inode to appear in
    // /proc/locks.
    for (int i = 0; i < 1000 && !held; ++i) {
        held = testing::ReadBytes("/proc/locks").find(inode) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(held) << "the other program never opened the database";
    Run();
    // Rolling back keeps row 99 out of the archive. pclose then waits for isql to quit.
    std::fputs("ROLLBACK;\nQUIT;\n", other);
    pclose(other);
    ASSERT_EQ(host_.Messages.size(), 1u);
    EXPECT_EQ(host_.Messages[0].Text, std::string(messages::kDatabaseInUse) + "\n" + Archive() +
                                          "LogData.FB\n" + messages::kCloseTheProgram);
    EXPECT_TRUE(CopyNames().empty());
}

// A temporary folder named inside the archive would have files made and removed there: the run
// refuses before anything is copied.
TEST_F(ArchiveSafetyTest, ATemporaryFolderInsideTheArchiveIsRefused) {
    testing::MakeArchive(Archive(), 3);
    // An earlier key, whose check against the archive reads its database before the run.
    const std::string key = folder_ / "key.csv";
    // A first run writes key.csv and also leaves a copy, which the loop below removes before the
    // fingerprint is taken.
    ASSERT_EQ(testing::RunProgram({.Arguments = {"--key", key, ArchivePath()}}, folder_.Path())
                  .ExitCode(),
              0);
    for (const std::string& name : CopyNames()) {
        fs::remove_all(folder_ / name);
    }
    const auto before = testing::TreeFingerprint(Archive());
    // A lock folder not made yet counts where the engine would make it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"FIREBIRD_TMP", Archive() + "DTAfiles"},
        {"TMP", Archive() + "DTAfiles"},
        {"FIREBIRD_LOCK", Archive() + "DTAfiles"},
        {"FIREBIRD_LOCK", Archive() + "locks/not-made-yet"},
        {"TMPDIR", Archive() + "DTAfiles"},
    };
    for (const auto& [variable, inside] : cases) {
        for (const bool earlierKey : {false, true}) {
            SCOPED_TRACE(inside + (earlierKey ? " with an earlier key" : ""));
            std::vector<std::string> arguments = {ArchivePath()};
            if (earlierKey) {
                // The earlier key options go before the archive path, so the refusal must also
                // happen on the path that reuses a key.
                arguments.insert(arguments.begin(),
                                 {"--reuse-key", key, "--key", folder_ / "new-key.csv"});
            }
            const testing::ProgramRun run = testing::RunProgram(
                {.Arguments = arguments, .Environment = {{variable, inside}}}, folder_.Path());
            // Exit code 1 with a message on stderr is expected for every variable, with or without
            // the earlier key.
            EXPECT_EQ(run.ExitCode(), 1) << run.Errors;
            // A folder given through TMP is reported under the name FIREBIRD_TMP.
            const std::string named = std::string(variable) == "TMP" ? "FIREBIRD_TMP" : variable;
            EXPECT_EQ(run.Errors, std::string("error: ") + messages::kTemporaryInsideArchive +
                                      inside + messages::kTemporaryInsideArchiveAdvice + named +
                                      messages::kTemporaryInsideArchiveEnd + "\n");
            EXPECT_TRUE(CopyNames().empty());
            EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
        }
    }
}

TEST_F(ArchiveSafetyTest, AnArchiveOfReadOnlyFilesAndFoldersIsAnonymisedByAnOrdinaryUser) {
    MakeHandMadeArchive();
    // Everyone is given access to folder_, so the ordinary user can reach the archive inside it.
    fs::permissions(folder_.Path(), fs::perms::all);
    // Folders become 0555 and files 0444. The archive folder itself is not visited by the
    // iterator, so it is set afterwards.
    for (const auto& entry : fs::recursive_directory_iterator(Archive())) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0555) : fs::perms(0444));
    }
    fs::permissions(Archive(), fs::perms(0555));
    const auto before = testing::TreeFingerprint(Archive());
    testing::TempFolder scratch;
    // The scratch folder is the run's working folder and open to all, so the copy can be made
    // there by the ordinary user.
    fs::permissions(scratch.Path(), fs::perms::all);
    const testing::ProgramRun run = testing::RunProgram(
        {.Arguments = {"--", ArchivePath()}, .AsOrdinaryUser = true}, scratch.Path());
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors;
    EXPECT_EQ(run.Errors, std::string(messages::kSuccess) + "\n");
    EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
    // Output is the copy's path plus one trailing character, which is dropped here.
    const std::string copy = run.Output.substr(0, run.Output.size() - 1);
    // The copied file is expected to be 0644 even though the original is 0444.
    EXPECT_EQ(fs::status(copy + "/DTAfiles/t0.VekTE").permissions(), fs::perms(0644));
    const auto rows = testing::QueryRows(copy + "/LogData.FB", "SELECT PATIENTNAME FROM Downloads");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].substr(0, 7), "Patient");
}

} // namespace
} // namespace kestrin
