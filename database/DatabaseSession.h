#pragma once

#include "database/ConnectionParams.h"
#include "database/Database.h"
#include "database/Query.h"
#include "database/Transaction.h"

#include <functional>
#include <string>

namespace kestrin::firebird {

// An attachment made at once, with a transaction and a statement of its own: for a short look
// at a database file, or a few changes to it.
struct DatabaseSession {
    DatabaseSession(const std::string& libraryName, const std::string& path,
                    ConnectionParams params, int sqlDialect = 1);

    // Runs the statement in a run of the transaction of its own and hands each row it selects,
    // if any, to each; an error leaves the transaction to be rolled back.
    void Run(const std::string& statement, const std::function<void(const Query&)>& each = {});

    Database database;
    Transaction transaction{database};
    Query query{database, transaction};
};

} // namespace kestrin::firebird
