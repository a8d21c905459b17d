/*
 * Reads what the run needs to know about table Downloads from the system tables. In one read
 * transaction, committed even if reading fails, it collects each column's type, character set and
 * collation. From these it sets the character sets of the name and ID columns and whether each
 * compares bytes. It lists any required column the table lacks. It also records whether
 * DATEOFBIRTH holds a date with no time. A character set name containing anything other than
 * capitals, digits or underscores throws `std::runtime_error`.
 */
#include "copydb/DownloadsColumns.h"

#include "database/Query.h"
#include "database/Transaction.h"
#include "support/Cleanup.h"

#include <array>
#include <map>
#include <stdexcept>

namespace kestrin {
namespace {

// Every column the scan, the update and the selection of a patient's tests use.
constexpr std::array kColumns = {"PATIENTNAME", "PATIENTID", "FORENAME",    "MOTHERSNAME", "NOTES",
                                 "DATEOFBIRTH", "TESTTYPE",  "TESTTYPESUB", "DTAFILENAME"};
constexpr int kDateType = 12; // RDB$FIELD_TYPE of a date without time

// Written into statements as a collation and an introducer, so only a plain name is taken.
std::string CharacterSetName(const std::string& name) {
    // An empty name, as the LEFT JOIN gives when a column has no character set, or as `operator[]`
    // gives for a column that is absent, is taken as "NONE".
    if (name.empty()) {
        return "NONE";
    }
    // A name with a hyphen, such as "UTF-8", throws; "WIN1252" passes unchanged.
    if (name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos) {
        throw std::runtime_error("The column's character set " + name +
                                 " is not one this "
                                 "program knows how to compare");
    }
    return name;
}

} // namespace

DownloadsColumns ReadDownloadsColumns(firebird::Query& query, firebird::Transaction& transaction) {
    // Starts the transaction itself, so the caller must pass one that is not active.
    transaction.StartTransaction();
    std::map<std::string, std::string> characterSets;
    std::map<std::string, std::string> collations;
    const std::map<std::string, int> types = WithCleanup(
        [&] {
            query.SetSQL("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, "
                         "TRIM(CS.RDB$CHARACTER_SET_NAME), TRIM(CO.RDB$COLLATION_NAME) FROM "
                         "RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                         "RF.RDB$FIELD_SOURCE LEFT JOIN RDB$CHARACTER_SETS CS ON "
                         "CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID LEFT JOIN "
                         "RDB$COLLATIONS CO ON CO.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                         "AND CO.RDB$COLLATION_ID = COALESCE(RF.RDB$COLLATION_ID, "
                         "F.RDB$COLLATION_ID, 0) WHERE RF.RDB$RELATION_NAME = 'DOWNLOADS'");
            query.ExecQuery();
            std::map<std::string, int> found;
            for (; !query.Eof(); query.Next()) {
                const std::string column = query.Fields(0).AsString();
                found[column] = query.Fields(1).AsInteger();
                characterSets[column] = query.Fields(2).AsString();
                collations[column] = query.Fields(3).AsString();
            }
            query.Close();
            return found;
        },
        [&] { transaction.Commit(); });
    DownloadsColumns columns;
    IdentityColumns& identity = columns.Identity;
    // The identity settings are worked out before the missing-table check, so a missing table or
    // column still yields "NONE" rather than an error.
    identity.NameCharacterSet = CharacterSetName(characterSets["PATIENTNAME"]);
    identity.IdCharacterSet = CharacterSetName(characterSets["PATIENTID"]);
    // A character set's own collation, named as it is, compares the bytes.
    identity.NameComparesBytes =
        collations["PATIENTNAME"] == identity.NameCharacterSet || collations["PATIENTNAME"].empty();
    identity.IdComparesBytes =
        collations["PATIENTID"] == identity.IdCharacterSet || collations["PATIENTID"].empty();
    // No rows means the table does not exist. `Missing` says so, and the date flag stays false.
    if (types.empty()) {
        columns.Missing = "it has no table Downloads";
        return columns;
    }
    std::string missing;
    // Absent columns are listed in `kColumns` order, separated by commas, for example "its table
    // Downloads has no column NOTES, DTAFILENAME".
    for (const char* column : kColumns) {
        if (!types.contains(column)) {
            missing += (missing.empty() ? "" : ", ") + std::string(column);
        }
    }
    if (!missing.empty()) {
        columns.Missing = "its table Downloads has no column " + missing;
    }
    const auto dateOfBirth = types.find("DATEOFBIRTH");
    // False both when the column is absent and when it has any other type, such as a timestamp.
    columns.DateOfBirthWithoutTime = dateOfBirth != types.end() && dateOfBirth->second == kDateType;
    return columns;
}

} // namespace kestrin
