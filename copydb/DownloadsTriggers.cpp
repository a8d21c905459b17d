/*
 * Switches off the active user triggers of DOWNLOADS and records their names, so that Restore can
 * switch them on again, the last one first, until the record is empty. The names are all read, and
 * the read committed, before any trigger is altered, because one query and one transaction serve
 * for both.
 */
#include "copydb/DownloadsTriggers.h"

#include "database/Identifier.h"
#include "database/Query.h"
#include "database/Transaction.h"

namespace kestrin {

void DownloadsTriggers::SetActive(firebird::Query& query, firebird::Transaction& transaction,
                                  const std::string& name, bool active) {
    const char* state = active ? " ACTIVE" : " INACTIVE";
    transaction.StartTransaction();
    if (firebird::IsPlainIdentifier(name)) {
        query.SetSQL("ALTER TRIGGER " + name + state);
    } else {
        // A name that is not plain must be quoted, and only dialect 3 reads quoted names; after
        // the statement runs, the query goes back to the connection's dialect.
        query.SetDialect(3);
        query.SetSQL("ALTER TRIGGER " + firebird::QuotedIdentifier(name) + state);
    }
    query.ExecQuery();
    query.UseConnectionDialect();
    transaction.Commit();
}

void DownloadsTriggers::Disable(firebird::Query& query, firebird::Transaction& transaction) {
    transaction.StartTransaction();
    query.SetSQL("SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME='DOWNLOADS' "
                 "AND COALESCE(RDB$TRIGGER_INACTIVE,0)=0 AND COALESCE(RDB$SYSTEM_FLAG,0)=0");
    query.ExecQuery();
    std::vector<std::string> active;
    while (!query.Eof()) {
        active.push_back(query.Fields(0).AsString());
        query.Next();
    }
    query.Close();
    transaction.Commit();
    for (const std::string& name : active) {
        SetActive(query, transaction, name, false);
        // A name is recorded only after its change succeeded, so Restore never touches a trigger
        // that this run did not switch off.
        disabled_.push_back(name);
    }
}

void DownloadsTriggers::Restore(firebird::Query& query, firebird::Transaction& transaction) {
    while (!disabled_.empty()) {
        SetActive(query, transaction, disabled_.back(), true);
        disabled_.pop_back();
    }
}

} // namespace kestrin
