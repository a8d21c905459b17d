/*
 * Reads the names and field types of the Downloads table's columns from the system tables in a
 * transaction of its own. It then lists, in words, those the run needs that are absent. It also
 * tells whether the date of birth is a plain date. The character-set fields keep their defaults
 * here.
 */
#include "engine/DownloadsColumns.h"

#include "firebird/Query.h"
#include "firebird/Transaction.h"
#include "support/Cleanup.h"

#include <array>
#include <map>

namespace kestrin {
namespace {

// Every column the scan, the update and the selection of a patient's tests use.
constexpr std::array kColumns = {"PATIENTNAME", "PATIENTID", "FORENAME",    "MOTHERSNAME", "NOTES",
                                 "DATEOFBIRTH", "TESTTYPE",  "TESTTYPESUB", "DTAFILENAME"};
constexpr int kDateType = 12; // RDB$FIELD_TYPE of a date without time

} // namespace

DownloadsColumns ReadDownloadsColumns(firebird::Query& query, firebird::Transaction& transaction) {
    // The second callable commits this transaction after the query.
    transaction.StartTransaction();
    const std::map<std::string, int> types = WithCleanup(
        [&] {
            query.SetSQL("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE FROM "
                         "RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                         "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'DOWNLOADS'");
            query.ExecQuery();
            std::map<std::string, int> found;
            for (; !query.Eof(); query.Next()) {
                // Keyed by trimmed column name.
                found[query.Fields(0).AsString()] = query.Fields(1).AsInteger();
            }
            query.Close();
            return found;
        },
        [&] { transaction.Commit(); });
    DownloadsColumns columns;
    // No rows at all means no relation DOWNLOADS exists.
    if (types.empty()) {
        columns.Missing = "it has no table Downloads";
        return columns;
    }
    std::string missing;
    for (const char* column : kColumns) {
        if (!types.contains(column)) {
            // Missing NOTES and TESTTYPE gives "its table Downloads has no column NOTES,
            // TESTTYPE".
            missing += (missing.empty() ? "" : ", ") + std::string(column);
        }
    }
    if (!missing.empty()) {
        columns.Missing = "its table Downloads has no column " + missing;
    }
    const auto dateOfBirth = types.find("DATEOFBIRTH");
    // An absent column, or any type other than 12, leaves it false.
    columns.DateOfBirthWithoutTime = dateOfBirth != types.end() && dateOfBirth->second == kDateType;
    return columns;
}

} // namespace kestrin
