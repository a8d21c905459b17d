/*
 * Drives the Database, Transaction and Query classes against a real Firebird file. SetUp gives
 * each test a new database holding a People table with three rows; the tests then check counting,
 * ordering, text padding, parameters, what one transaction sees of another, errors, and how long
 * cursors, statements and attachments last. In every test a Query is built on a Database and a
 * Transaction, the transaction is started, and then SetSQL and ExecQuery run; after ExecQuery the
 * first row can be read at once. Closing or destroying the database ends its transactions and
 * unprepares its statements, and the same objects work again after a new Open. The last test
 * checks that a failed Open carries the engine's or the loader's own text.
 */
#include "database/Database.h"
#include "database/Query.h"
#include "database/Transaction.h"
#include "firebird/CreateDatabase.h"
#include "firebird/DatabaseError.h"
#include "tests/common/Archive.h"
#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrin::firebird {
namespace {

using testing::TempFolder;

class DatabaseLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is created at path_ with the archive's user and password, so the Connect call
        // below can attach to it with the same credentials.
        CreateDatabase(testing::ClientLibrary(), path_, kArchiveUser, kArchivePassword);
        Connect(database_);
        // One Transaction and one Query do all the setup: the table is committed in one run of the
        // transaction, and the inserts are made in a second run.
        Transaction setup(database_);
        Query query(database_, setup);
        setup.StartTransaction();
        query.SetSQL("CREATE TABLE People (Id INTEGER NOT NULL, Name VARCHAR(60), Flag CHAR(1), "
                     "Amount INTEGER)");
        query.ExecQuery();
        setup.Commit();
        setup.StartTransaction();
        // The rows go in out of Id order, with mixed letter case and nulls, so the ordering test
        // has something to show: in binary order 'alice' comes after 'Bob' and 'Carol'.
        for (const char* row :
             {"(3, 'Carol', 'F', 30)", "(1, 'alice', NULL, NULL)", "(2, 'Bob', 'T', 20)"}) {
            query.SetSQL(std::string("INSERT INTO People VALUES ") + row);
            query.ExecQuery();
        }
        setup.Commit();
    }

    // Connect fills in the file, client library and credentials, then opens. SetUp uses it for
    // database_, and one test uses it for a Database of its own.
    void Connect(Database& database) {
        database.DBName = path_;
        database.LibraryName = testing::ClientLibrary();
        database.DBParams = {.UserName = kArchiveUser, .Password = kArchivePassword};
        database.Open();
    }

    // folder_ must stay declared before path_, which is built from it; members are initialised in
    // the order they are declared.
    TempFolder folder_;
    std::string path_ = folder_ / "test.fdb";
    Database database_;
};

TEST_F(DatabaseLayerTest, CountScanOrderAndColumnNamesWithoutLetterCase) {
    Transaction read(database_);
    Query query(database_, read);
    read.StartTransaction();
    // Mixed-case keywords and a blank before the parenthesis are accepted as they are.
    query.SetSQL("Select Count (*) From People");
    query.ExecQuery();
    EXPECT_EQ(query.Fields(0).AsInteger(), 3);
    // The count's cursor is closed before the same Query is given new text.
    query.Close();

    query.SetSQL("Select * from People ORDER by NAME asc");
    query.ExecQuery(); // the first row is there at once
    std::vector<std::string> names;
    while (!query.Eof()) {
        // The columns were created as Name, Flag and Amount and are looked up here as name, FLAG
        // and Amount, so FieldByName matches them without regard to letter case.
        names.push_back(query.FieldByName("name").AsString() + "/" +
                        query.FieldByName("FLAG").AsString() + "/" +
                        std::to_string(query.FieldByName("Amount").AsInteger()));
        query.Next();
    }
    // Binary order; nulls read as empty and 0.
    EXPECT_EQ(names, (std::vector<std::string>{"Bob/T/20", "Carol/F/30", "alice//0"}));
    // An unknown column name throws instead of giving an empty field.
    EXPECT_THROW(query.FieldByName("Missing"), EDatabaseError);
    read.Commit();
}

TEST_F(DatabaseLayerTest, CharPaddingIsDroppedAndVarcharBlanksKept) {
    Transaction write(database_);
    Query query(database_, write);
    write.StartTransaction();
    query.SetSQL("CREATE TABLE Padded (FixedText CHAR(6), VaryingText VARCHAR(6))");
    query.ExecQuery();
    write.Commit();
    write.StartTransaction();
    // The insert and the select share one transaction, so the select sees the row before it is
    // committed.
    query.SetSQL("INSERT INTO Padded VALUES ('TEQ', 'TEQ  ')");
    query.ExecQuery();
    query.SetSQL("SELECT FixedText, VaryingText, FixedText || '|' FROM Padded");
    query.ExecQuery();
    // FixedText is stored as 'TEQ' followed by three blanks. AsString drops them because the
    // column is CHAR. The concatenation below is varying text of seven characters, so its blanks
    // stay.
    EXPECT_EQ(query.Fields(0).AsString(), "TEQ");
    EXPECT_TRUE(query.Fields(0).IsFixedLengthText());
    EXPECT_EQ(query.Fields(1).AsString(), "TEQ  ");
    EXPECT_FALSE(query.Fields(1).IsFixedLengthText());
    EXPECT_EQ(query.Fields(2).AsString(), "TEQ   |"); // blanks inside a value are data
    write.Commit();
}

TEST_F(DatabaseLayerTest, ParametersCarryQuotesAndEveryHighByteExactly) {
    std::string bytes = "O'Neil '' \"";
    // Steps of 5 from 0x80 give 26 bytes, 0x80 up to 0xFD. Added to the 11 quote bytes that makes
    // 37 bytes, which fits Name's VARCHAR(60).
    for (int b = 0x80; b <= 0xFF; b += 5) {
        bytes.push_back(static_cast<char>(b));
    }
    Transaction write(database_);
    Query insert(database_, write);
    write.StartTransaction();
    insert.SetSQL("INSERT INTO People (Id, Name) VALUES (?, ?)");
    // The braces pick the 64-bit integer overload of SetParam explicitly.
    insert.SetParam(0, std::int64_t{9});
    insert.SetParam(1, bytes);
    insert.ExecQuery();
    insert.Close();
    // Executed again without a new prepare.
    insert.SetParam(0, std::int64_t{10});
    // Id 10 gets a null Name. The lookup by Name below cannot match it, because in SQL a
    // comparison with NULL is never true.
    insert.SetParamNull(1);
    insert.ExecQuery();

    // A second Query on the same transaction sees both uncommitted inserts.
    Query select(database_, write);
    select.SetSQL("SELECT Id FROM People WHERE Name = ?");
    select.SetParam(0, bytes);
    select.ExecQuery();
    ASSERT_FALSE(select.Eof());
    EXPECT_EQ(select.Fields(0).AsInteger(), 9);
    select.SetSQL("SELECT Name FROM People WHERE Id = ?");
    select.SetParam(0, std::int64_t{9});
    select.ExecQuery();
    // AsString gives back exactly the bytes that were bound, so quotes and high bytes survive the
    // round trip unchanged.
    EXPECT_EQ(select.Fields(0).AsString(), bytes);
    write.Commit();
    EXPECT_TRUE(select.Eof()); // the statement closed with its transaction
}

TEST_F(DatabaseLayerTest, CommittedChangesBecomeVisibleToTheOtherTransaction) {
    Transaction read(database_);
    Transaction update(database_);
    Query count(database_, read);
    Query change(database_, update);
    read.StartTransaction();
    update.StartTransaction();
    update.StartTransaction(); // already active: nothing happens
    change.SetSQL("DELETE FROM People WHERE Id = 2");
    change.ExecQuery();
    count.SetSQL("SELECT COUNT(*) FROM People");
    count.ExecQuery();
    // The delete is not committed yet, so the count in read still includes Bob.
    EXPECT_EQ(count.Fields(0).AsInteger(), 3);
    update.Commit();
    EXPECT_FALSE(update.Active());
    // Closing and executing again opens a new cursor, so the count is taken again after update's
    // commit.
    count.Close();
    count.ExecQuery();
    EXPECT_EQ(count.Fields(0).AsInteger(), 2); // read committed
    read.Commit();
}

TEST_F(DatabaseLayerTest, ReadingErrorsAreDatabaseErrors) {
    Transaction read(database_);
    Query query(database_, read);
    read.StartTransaction();
    query.SetSQL("SELECT Name FROM People WHERE Id = 3");
    query.ExecQuery();
    EXPECT_THROW(query.Fields(0).AsInteger(), EDatabaseError); // 'Carol' is no integer
    // The result has one column, so asking for a second throws.
    EXPECT_THROW(query.Fields(1), EDatabaseError);
    query.SetSQL("SELECT Nonsense FROM People");
    try {
        query.ExecQuery();
        FAIL() << "no error";
    } catch (const EDatabaseError& error) {
        // The engine folds unquoted identifiers to upper case, so its message names NONSENSE.
        EXPECT_NE(std::string(error.what()).find("NONSENSE"), std::string::npos) << error.what();
    }
    read.Commit();
    EXPECT_THROW(read.Commit(), EDatabaseError); // committing twice is an error
}

TEST_F(DatabaseLayerTest, ACursorEndsWithItsRunOfTheTransaction) {
    Transaction read(database_);
    Query query(database_, read);
    read.StartTransaction();
    query.SetSQL("SELECT Name FROM People");
    query.ExecQuery();
    ASSERT_FALSE(query.Eof());
    // The commit ends the cursor; starting the transaction again does not bring it back.
    read.Commit();
    read.StartTransaction();
    EXPECT_TRUE(query.Eof()) << "a cursor of the run before";
    EXPECT_NO_THROW(query.Close());
    query.ExecQuery(); // still prepared
    EXPECT_FALSE(query.Eof());
    read.Commit();
}

TEST_F(DatabaseLayerTest, ClosingRollsBackAndDropsStatements) {
    Transaction write(database_);
    Query insert(database_, write);
    Query select(database_, write);
    write.StartTransaction();
    insert.SetSQL("INSERT INTO People (Id, Name) VALUES (4, 'Dave')");
    insert.ExecQuery();
    select.SetSQL("SELECT Name FROM People ORDER BY Id");
    select.ExecQuery();
    ASSERT_FALSE(select.Eof());
    // Closing the attachment rolls back the uncommitted insert of Dave and resets both queries'
    // state.
    database_.Close();
    EXPECT_FALSE(database_.Connected());
    EXPECT_FALSE(write.Active());
    EXPECT_TRUE(select.Eof());
    EXPECT_FALSE(select.Prepared());
    EXPECT_EQ(select.FieldCount(), 0);

    // The same objects go on with the next attachment.
    database_.Open();
    write.StartTransaction();
    select.SetSQL("SELECT COUNT(*) FROM People");
    select.ExecQuery();
    EXPECT_EQ(select.Fields(0).AsInteger(), 3) << "the insert was rolled back";
    write.Commit();
}

TEST_F(DatabaseLayerTest, TransactionsAndQueriesMayOutliveTheirDatabase) {
    auto database = std::make_unique<Database>();
    Connect(*database);
    Transaction read(*database);
    Query query(*database, read);
    read.StartTransaction();
    query.SetSQL("SELECT Name FROM People");
    query.ExecQuery();
    // Destroying the Database while read and query still live leaves them inactive and unprepared,
    // and later calls on them throw EDatabaseError.
    database.reset();
    EXPECT_FALSE(read.Active());
    EXPECT_TRUE(query.Eof());
    EXPECT_FALSE(query.Prepared());
    EXPECT_THROW(read.StartTransaction(), EDatabaseError);
    EXPECT_THROW(query.ExecQuery(), EDatabaseError);
}

// The files the process holds open whose names hold this text, as /proc shows their targets.
std::vector<std::string> OpenFilesNamed(const std::string& text) {
    std::vector<std::string> targets;
    // Each entry in /proc/self/fd is a link to what the descriptor refers to. Entries that vanish,
    // or cannot be read, while the folder is listed are skipped through the error code instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.find(text) != std::string::npos) {
            targets.push_back(target);
        }
    }
    return targets;
}

// The program's own engine settings are in force: a sort of 12 MB, which the engine's default
// would keep in memory, goes past 4 MiB into a temporary file, unlinked as soon as it is made.
TEST_F(DatabaseLayerTest, LargeSortsSpillToUnlinkedTemporaryFiles) {
    Transaction work(database_);
    Query query(database_, work);
    work.StartTransaction();
    query.SetSQL("CREATE TABLE Wide (Text VARCHAR(1000))");
    query.ExecQuery();
    work.Commit();
    work.StartTransaction();
    // 12000 rows of 1000 characters give about 12 MB to sort. LPAD pads each number with zeros to
    // 1000 characters, so all values have the same length and the largest is 995 zeros followed by
    // 11999.
    query.SetSQL("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 12000) DO BEGIN "
                 "INSERT INTO Wide VALUES (LPAD(:i, 1000, '0')); i = i + 1; END END");
    query.ExecQuery();
    work.Commit();
    work.StartTransaction();
    // Sort files already open are counted first, so the assertion below measures only this query's
    // file.
    const std::vector<std::string> before = OpenFilesNamed("fb_sort_");
    query.SetSQL("SELECT Text FROM Wide ORDER BY Text DESC");
    query.ExecQuery(); // sorted whole before the first row
    EXPECT_EQ(query.Fields(0).AsString(), std::string(995, '0') + "11999");
    const std::vector<std::string> during = OpenFilesNamed("fb_sort_");
    ASSERT_EQ(during.size(), before.size() + 1) << "no temporary file for the sort";
    for (const std::string& target : during) {
        // Linux adds " (deleted)" to the link target of a file that was unlinked while still open.
        EXPECT_TRUE(target.ends_with(" (deleted)")) << target;
    }
    query.Close();
    work.Commit();
    // After the close and the commit, the sort's file is no longer held.
    EXPECT_EQ(OpenFilesNamed("fb_sort_").size(), before.size());
}

TEST(DatabaseConnection, FailuresCarryFirebirdsOwnText) {
    TempFolder folder;
    // The file exists and holds 8192 bytes, but none of it forms a database header.
    testing::WriteBytes(folder / "not-a-database.fdb", std::string(8192, 'x'));
    struct Case {
        std::string file;
        std::string library;
        std::string expected;
    };
    const Case cases[] = {
        {folder / "missing.fdb", testing::ClientLibrary(), "I/O error"},
        {folder / "not-a-database.fdb", testing::ClientLibrary(), "not a valid database"},
        {folder / "missing.fdb", folder / "no-library.so",
         "Cannot load the database client library"},
    };
    for (const Case& c : cases) {
        Database database;
        database.DBName = c.file;
        database.LibraryName = c.library;
        database.DBParams = {.UserName = kArchiveUser, .Password = kArchivePassword};
        try {
            database.Open();
            FAIL() << c.file << " opened";
        } catch (const EDatabaseError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
                << error.what();
        }
        // A failed Open leaves the Database unconnected.
        EXPECT_FALSE(database.Connected());
    }
}

} // namespace
} // namespace kestrin::firebird
