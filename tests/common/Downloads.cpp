#include "tests/common/Downloads.h"

#include "firebird/CreateDatabase.h"
#include "firebird/Database.h"
#include "firebird/Engines.h"
#include "firebird/Query.h"
#include "firebird/Transaction.h"
#include "support/DateTimeFormat.h"
#include "support/Text1252.h"
#include "tests/common/Archive.h"

namespace kestrin::testing {
namespace {

std::string DisplayDateTime(DateTimeValue value) {
    return ToCodePage1252(FormatDateTime(u"dd/MM/yyyy HH:mm:ss", value));
}

void Connect(firebird::Database& database, const std::string& path,
             const std::string& user = kArchiveUser) {
    database.DBName = path;
    database.LibraryName = ClientLibrary();
    database.DBParams = {"isc_dpb_user_name=" + user,
                         std::string("isc_dpb_password=") + kArchivePassword};
    database.Open();
}

} // namespace

std::map<int, DownloadRow> ReadDownloads(const std::string& databasePath) {
    firebird::Database database;
    Connect(database, databasePath);
    firebird::Transaction read(database);
    firebird::Query query(database, read);
    read.StartTransaction();
    query.SetSQL("SELECT * FROM Downloads");
    query.ExecQuery();
    std::map<int, DownloadRow> rows;
    while (!query.Eof()) {
        DownloadRow row;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const firebird::Field field = query.Fields(i);
            row[field.Name()] = field.IsNull() ? std::nullopt
                                : field.IsDateTime()
                                    ? std::optional(DisplayDateTime(field.AsDateTime()))
                                    : std::optional(field.AsString());
        }
        rows[query.FieldByName("DOWNLOADID").AsInteger()] = row;
        query.Next();
    }
    read.Commit();
    database.Close();
    return rows;
}

std::vector<std::vector<std::string>>
QueryRows(const std::string& databasePath, const std::string& statement, const std::string& user) {
    firebird::Database database;
    Connect(database, databasePath, user);
    firebird::Transaction read(database);
    firebird::Query query(database, read);
    read.StartTransaction();
    query.SetSQL(statement);
    query.ExecQuery();
    std::vector<std::vector<std::string>> rows;
    for (; !query.Eof(); query.Next()) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int i = 0; i < query.FieldCount(); ++i) {
            const firebird::Field field = query.Fields(i);
            row.push_back(field.IsDateTime() ? DisplayDateTime(field.AsDateTime())
                                             : field.AsString());
        }
    }
    read.Commit();
    database.Close();
    return rows;
}

void ExecuteStatements(const std::string& databasePath, const std::vector<std::string>& statements,
                       const DatabaseMaker& maker) {
    firebird::Database database;
    database.SQLDialect = maker.Dialect;
    Connect(database, databasePath, maker.User);
    firebird::Transaction transaction(database);
    firebird::Query query(database, transaction);
    for (const std::string& statement : statements) {
        transaction.StartTransaction();
        query.SetSQL(statement);
        query.ExecQuery();
        transaction.Commit();
    }
    database.Close();
}

void CreateArchiveDatabase(const std::string& databasePath,
                           const std::vector<std::string>& statements, const DatabaseMaker& maker) {
    firebird::CreateDatabase(ClientLibrary(), databasePath, maker.User, kArchivePassword,
                             maker.CharacterSet, 8192, maker.Dialect,
                             *firebird::EngineMaking(maker.Structure));
    ExecuteStatements(databasePath, statements, maker);
}

std::string CreateDownloads(const DownloadsShape& shape) {
    return "CREATE TABLE Downloads (DOWNLOADID INTEGER" +
           std::string(shape.Key ? " NOT NULL PRIMARY KEY" : "") + ", PATIENTNAME VARCHAR(40)" +
           shape.TextOptions + ", PATIENTID VARCHAR(20)" + shape.TextOptions +
           ", FORENAME VARCHAR(40), MOTHERSNAME VARCHAR(40), NOTES VARCHAR(200), DATEOFBIRTH " +
           shape.DateOfBirth +
           ", PendingDelete CHAR(1), TestType CHAR(5), TestTypeSub INTEGER, DTAFileName " +
           shape.FileName + ")";
}

} // namespace kestrin::testing
