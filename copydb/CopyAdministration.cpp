#include "copydb/CopyAdministration.h"

#include "copydb/Credentials.h"
#include "copydb/DatabaseMessages.h"
#include "database/DatabaseSession.h"
#include "database/Identifier.h"
#include "firebird/DatabaseStructure.h"
#include "text/CaseFold.h"

#include <algorithm>
#include <utility>

namespace kestrin {
namespace {

constexpr int kFirstDatabaseTriggerType = 8192; // on connecting, on a transaction, on DDL

// One administrator's attachment, with a change of the database's modes if the params give one.
class Administrator {
public:
    Administrator(const std::string& libraryName, const std::string& path,
                  firebird::ConnectionParams params)
        : session_(libraryName, path, std::move(params)) {}
    // The owner's when known, else the administrator's.
    Administrator(const std::string& libraryName, const std::string& path,
                  const std::string& owner = {})
        : Administrator(libraryName, path, OwnerParams(owner)) {}

    firebird::Database& Database() { return session_.database; }

    // Whether the engine knows privileges for changing metadata ("ALTER ANY TABLE"): Firebird 3
    // on; Firebird 2.5 does not.
    bool GrantsMetadataChanges() const {
        const auto structure = firebird::ReadDatabaseStructure(session_.database.DBName);
        return !structure || structure->Major >= 12;
    }

    std::vector<std::vector<std::string>> Rows(const std::string& statement) {
        std::vector<std::vector<std::string>> rows;
        session_.Run(statement, [&](const firebird::Query& query) {
            std::vector<std::string>& row = rows.emplace_back();
            for (int i = 0; i < query.FieldCount(); ++i) {
                row.push_back(query.Fields(i).AsString());
            }
        });
        return rows;
    }

    void Execute(const std::string& statement) { session_.Run(statement); }

    void SetTriggers(const std::vector<std::string>& names, bool active) {
        for (const std::string& name : names) {
            const bool plain = firebird::IsPlainIdentifier(name);
            // A quoted name needs dialect 3, which a database of dialect 1 takes for no change
            // of its metadata.
            if (plain) {
                session_.query.UseConnectionDialect();
            } else {
                session_.query.SetDialect(3);
            }
            Execute("ALTER TRIGGER " + (plain ? name : firebird::QuotedIdentifier(name)) +
                    (active ? " ACTIVE" : " INACTIVE"));
        }
    }

    void Close() { session_.database.Close(); }

private:
    firebird::DatabaseSession session_;
};

// Whether any of the rows holds the privilege (by its letter) for the whole table or, with
// column, for that column.
bool Holds(const std::vector<std::vector<std::string>>& held, const std::string& letter,
           const std::string& column = {}) {
    return std::any_of(held.begin(), held.end(), [&](const auto& row) {
        return row[0] == letter && (row[1].empty() || row[1] == column);
    });
}

// What the run's user needs on Downloads and neither it nor everyone holds, as clauses of a GRANT
// ("SELECT", "UPDATE (NOTES, ...)", "ALTER ANY TABLE" to switch the table's triggers off); none
// when the user owns the table or there is no such table.
std::vector<std::string> MissingPrivileges(Administrator& administrator,
                                           std::vector<std::string>& tableTriggers) {
    const std::string user = FoldCase1252(kDatabaseUser);
    const auto owner = administrator.Rows("SELECT TRIM(RDB$OWNER_NAME) FROM RDB$RELATIONS WHERE "
                                          "RDB$RELATION_NAME = 'DOWNLOADS'");
    if (owner.empty() || FoldCase1252(owner[0][0]) == user) {
        return {};
    }
    const std::string holders = "TRIM(RDB$USER) IN ('" + user + "', 'PUBLIC')";
    const auto held = administrator.Rows(
        "SELECT TRIM(RDB$PRIVILEGE), COALESCE(TRIM(RDB$FIELD_NAME), '') FROM RDB$USER_PRIVILEGES "
        "WHERE RDB$RELATION_NAME = 'DOWNLOADS' AND RDB$OBJECT_TYPE = 0 AND " +
        holders);
    std::vector<std::string> missing;
    if (!Holds(held, "S")) {
        missing.emplace_back("SELECT");
    }
    // Column by column: withdrawing an UPDATE of the whole table would withdraw the archive's
    // own grants of single columns with it.
    std::string columns;
    for (const auto& row : administrator.Rows(
             "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
             "'DOWNLOADS' AND TRIM(RDB$FIELD_NAME) IN ('PATIENTNAME', 'PATIENTID', 'FORENAME', "
             "'MOTHERSNAME', 'NOTES', 'DATEOFBIRTH') ORDER BY RDB$FIELD_POSITION")) {
        if (!Holds(held, "U", row[0])) {
            columns += (columns.empty() ? "" : ", ") + row[0];
        }
    }
    if (!columns.empty()) {
        missing.push_back("UPDATE (" + columns + ")");
    }
    const auto triggers = administrator.Rows(
        "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME = 'DOWNLOADS' "
        "AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0");
    // Firebird 2.5 has no such privilege: the administrator switches them off instead.
    if (!triggers.empty() && !administrator.GrantsMetadataChanges()) {
        for (const auto& row : triggers) {
            tableTriggers.push_back(row[0]);
        }
    } else if (!triggers.empty() &&
               administrator
                   .Rows("SELECT 1 FROM RDB$USER_PRIVILEGES WHERE RDB$PRIVILEGE = 'L' AND "
                         "RDB$RELATION_NAME = 'SQL$TABLES' AND " +
                         holders)
                   .empty()) {
        missing.emplace_back("ALTER ANY TABLE");
    }
    return missing;
}

// A privilege on any table names none.
std::string OnDownloads(const std::string& privilege) {
    return privilege.ends_with(" ANY TABLE") ? "" : " ON DOWNLOADS";
}

} // namespace

CopyAdministration PrepareCopyDatabase(const std::string& libraryName, const std::string& path) {
    CopyAdministration found;
    {
        Administrator first(libraryName, path);
        found.Modes.ForcedWrites = first.Database().ForcedWrites();
        found.Modes.ReadOnly = first.Database().ReadOnly();
        first.Close();
    }
    // One change an attachment: the engine sets the write mode before it leaves read-only.
    if (found.Modes.ReadOnly) {
        firebird::ConnectionParams readWrite = OwnerParams({});
        readWrite.ReadOnly = false;
        Administrator(libraryName, path, readWrite).Close();
    }
    if (found.Modes.ForcedWrites) {
        firebird::ConnectionParams unforced = OwnerParams({});
        unforced.ForcedWrites = false;
        Administrator(libraryName, path, unforced).Close();
    }
    Administrator administrator(libraryName, path);
    const auto owner = administrator.Rows("SELECT TRIM(RDB$OWNER_NAME) FROM RDB$RELATIONS "
                                          "WHERE RDB$RELATION_NAME = 'RDB$DATABASE'");
    found.Modes.Owner = owner.empty() ? std::string() : owner[0][0];
    for (const auto& row : administrator.Rows(
             "SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$EXTERNAL_FILE) FROM RDB$RELATIONS "
             "WHERE RDB$EXTERNAL_FILE IS NOT NULL")) {
        found.ExternalTables.push_back(row[0] + ": " + row[1]);
    }
    for (const auto& row : administrator.Rows(
             "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_TYPE >= " +
             std::to_string(kFirstDatabaseTriggerType) +
             " AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
        found.Modes.DatabaseTriggers.push_back(row[0]);
    }
    administrator.SetTriggers(found.Modes.DatabaseTriggers, false);
    found.Modes.GrantedForRun = MissingPrivileges(administrator, found.Modes.TableTriggers);
    administrator.SetTriggers(found.Modes.TableTriggers, false);
    for (const std::string& privilege : found.Modes.GrantedForRun) {
        administrator.Execute("GRANT " + privilege + OnDownloads(privilege) + " TO " +
                              kDatabaseUser);
    }
    administrator.Close();
    return found;
}

std::string RefusalOfExternalTables(const CopyAdministration& administration,
                                    const std::string& database) {
    if (administration.ExternalTables.empty()) {
        return {};
    }
    std::string text = std::string(messages::kExternalTables) + "\n" + database + ":";
    for (const std::string& table : administration.ExternalTables) {
        text += "\n- " + table;
    }
    return text + "\n" + messages::kDropExternalTables;
}

void RestoreDatabaseSettings(const std::string& libraryName, const std::string& path,
                             const DatabaseModes& modes) {
    if (!modes.DatabaseTriggers.empty()) {
        Administrator owner(libraryName, path, modes.Owner);
        owner.SetTriggers(modes.DatabaseTriggers, true);
        owner.Close();
    }
    if (!modes.TableTriggers.empty()) {
        // By the administrator, who switched them off: the database's owner may not own the table.
        Administrator administrator(libraryName, path);
        administrator.SetTriggers(modes.TableTriggers, true);
        administrator.Close();
    }
    if (!modes.GrantedForRun.empty()) {
        // Withdrawn by the administrator, who gave it.
        Administrator administrator(libraryName, path);
        for (const std::string& privilege : modes.GrantedForRun) {
            administrator.Execute("REVOKE " + privilege + OnDownloads(privilege) + " FROM " +
                                  kDatabaseUser);
        }
        administrator.Close();
    }
}

} // namespace kestrin
