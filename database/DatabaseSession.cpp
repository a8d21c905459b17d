/*
 * The constructor opens the attachment, so a session that exists is connected. Run wraps one
 * statement in a start, the execution, a row loop, a close and a commit.
 */
#include "database/DatabaseSession.h"

#include <utility>

namespace kestrin::firebird {

DatabaseSession::DatabaseSession(const std::string& libraryName, const std::string& path,
                                 ConnectionParams params, int sqlDialect) {
    database.DBName = path;
    database.LibraryName = libraryName;
    database.DBParams = std::move(params);
    database.SQLDialect = sqlDialect;
    database.Open();
}

void DatabaseSession::Run(const std::string& statement,
                          const std::function<void(const Query&)>& each) {
    transaction.StartTransaction();
    query.SetSQL(statement);
    query.ExecQuery();
    // With no callback no row is fetched, but the statement still runs and its transaction is
    // committed.
    for (; each && !query.Eof(); query.Next()) {
        each(query);
    }
    query.Close();
    transaction.Commit();
}

} // namespace kestrin::firebird
