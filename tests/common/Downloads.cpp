/*
 * Helpers that tests use to build archive databases and read them back through the Firebird
 * client. CreateArchiveDatabase creates an empty database for a DatabaseMaker and then passes the
 * statements to ExecuteStatements. ReadDownloads and QueryRows open a session, turn each row's
 * fields into text, and close the database before returning. Sessions log in with kArchivePassword
 * under the given user or the maker's user. Date-time fields are written as day-first text, so
 * results compare as plain strings.
 */
#include "tests/common/Downloads.h"

#include "database/DatabaseSession.h"
#include "firebird/CreateDatabase.h"
#include "firebird/Engines.h"
#include "tests/common/Archive.h"
#include "text/DateTimeFormat.h"
#include "text/Text1252.h"

namespace kestrin::testing {
namespace {

// Day first with a 24-hour clock: 2 January 1970 at midnight becomes "02/01/1970 00:00:00", which
// is then converted to code page 1252.
std::string DisplayDateTime(DateTimeValue value) {
    return ToCodePage1252(FormatDateTime(u"dd/MM/yyyy HH:mm:ss", value));
}

firebird::ConnectionParams Login(const std::string& user) {
    return {.UserName = user, .Password = kArchivePassword};
}

} // namespace

std::map<int, DownloadRow> ReadDownloads(const std::string& databasePath) {
    firebird::DatabaseSession session(ClientLibrary(), databasePath, Login(kArchiveUser));
    std::map<int, DownloadRow> rows;
    // Each column goes in under the name the driver reports. A null field is stored as nullopt
    // rather than as text, and date-time fields go through DisplayDateTime.
    session.Run("SELECT * FROM Downloads", [&](const firebird::Query& query) {
        DownloadRow row;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const firebird::Field field = query.Fields(i);
            row[field.Name()] = field.IsNull() ? std::nullopt
                                : field.IsDateTime()
                                    ? std::optional(DisplayDateTime(field.AsDateTime()))
                                    : std::optional(field.AsString());
        }
        // Keyed by DOWNLOADID, so a later row with the same ID replaces an earlier one in the map.
        rows[query.FieldByName("DOWNLOADID").AsInteger()] = row;
    });
    session.database.Close();
    return rows;
}

std::vector<std::vector<std::string>>
QueryRows(const std::string& databasePath, const std::string& statement, const std::string& user) {
    firebird::DatabaseSession session(ClientLibrary(), databasePath, Login(user));
    std::vector<std::vector<std::string>> rows;
    // Columns keep the query's own order. No null check is made here: each field that is not a
    // date goes through AsString.
    session.Run(statement, [&](const firebird::Query& query) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int i = 0; i < query.FieldCount(); ++i) {
            const firebird::Field field = query.Fields(i);
            row.push_back(field.IsDateTime() ? DisplayDateTime(field.AsDateTime())
                                             : field.AsString());
        }
    });
    session.database.Close();
    return rows;
}

void ExecuteStatements(const std::string& databasePath, const std::vector<std::string>& statements,
                       const DatabaseMaker& maker) {
    firebird::DatabaseSession session(ClientLibrary(), databasePath, Login(maker.User),
                                      maker.Dialect);
    for (const std::string& statement : statements) {
        session.Run(statement);
    }
    session.database.Close();
}

void CreateArchiveDatabase(const std::string& databasePath,
                           const std::vector<std::string>& statements, const DatabaseMaker& maker) {
    // The page size is fixed at 8192. The engine is picked by maker.Structure and dereferenced,
    // and maker.User becomes the owner.
    firebird::CreateDatabase(ClientLibrary(), databasePath, maker.User, kArchivePassword,
                             maker.CharacterSet, 8192, maker.Dialect,
                             *firebird::EngineMaking(maker.Structure));
    ExecuteStatements(databasePath, statements, maker);
}

std::string CreateDownloads(const DownloadsShape& shape) {
    // With the default shape this gives DOWNLOADID INTEGER NOT NULL PRIMARY KEY, DATEOFBIRTH DATE
    // and DTAFileName VARCHAR(30). TextOptions is pasted straight after the VARCHAR type, so it
    // needs its own leading space. Positional INSERTs depend on these eleven columns staying in
    // this order.
    return "CREATE TABLE Downloads (DOWNLOADID INTEGER" +
           std::string(shape.Key ? " NOT NULL PRIMARY KEY" : "") + ", PATIENTNAME VARCHAR(40)" +
           shape.TextOptions + ", PATIENTID VARCHAR(20)" + shape.TextOptions +
           ", FORENAME VARCHAR(40), MOTHERSNAME VARCHAR(40), NOTES VARCHAR(200), DATEOFBIRTH " +
           shape.DateOfBirth +
           ", PendingDelete CHAR(1), TestType CHAR(5), TestTypeSub INTEGER, DTAFileName " +
           shape.FileName + ")";
}

} // namespace kestrin::testing
