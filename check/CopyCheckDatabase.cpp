/*
 * Checks a rebuilt database for the original values, reading it through one transaction and one
 * reused query. It first checks that each Downloads row holds a generated name and ID. It then
 * searches every user text column and every stored source or description text of the schema's
 * objects. Texts too long to fetch whole are read in overlapping SUBSTRING pieces, and each step
 * sets its SQL, executes, reads and closes the query before the next. The schema's object names
 * are gathered into a folded pattern search, which CheckDatabaseBytes is given when it scans the
 * raw file.
 */
#include "check/CopyCheckParts.h"
#include "check/OriginalIdentities.h"
#include "check/StreamSearch.h"
#include "database/Database.h"
#include "database/Identifier.h"
#include "database/Query.h"
#include "database/Transaction.h"
#include "support/UniqueFd.h"
#include "text/CaseFold.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

namespace kestrin {
namespace {

// Text BLOBs are read as pieces of this many characters, each overlapping the one before.
constexpr int kPieceCharacters = 8000;
// Each piece starts 7800 characters after the last, so any value of at most 200 characters lies
// wholly inside some piece.
constexpr int kPieceOverlap = 200;

// True only for the prefix followed by one or more digits. "Patient12" passes; "Patient",
// "Patient1a" and "Xpatient1" do not.
bool IsGenerated(std::string_view text, std::string_view prefix) {
    return text.size() > prefix.size() && text.starts_with(prefix) &&
           std::all_of(text.begin() + static_cast<long>(prefix.size()), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Calls each(object, piece) for every piece of a text column that a selection gives: select is
// the object's expression, text the column's, from its FROM and WHERE.
void ForEachPiece(firebird::Query& query, const std::string& select, const std::string& text,
                  const std::string& from,
                  const std::function<void(const std::string&, const std::string&)>& each) {
    // SUBSTRING counts from 1, so offsets run 1, 7801, 15601 and on. Each pass queries again and
    // keeps only rows whose text reaches the offset.
    for (int offset = 1;; offset += kPieceCharacters - kPieceOverlap) {
        const std::string at = std::to_string(offset);
        // The OCTETS cast returns the column's bytes with no character set conversion. from must
        // end in a WHERE clause, because " AND " is appended to it.
        query.SetSQL("SELECT " + select + ", CAST(SUBSTRING(" + text + " FROM " + at + " FOR " +
                     std::to_string(kPieceCharacters) +
                     ") AS VARCHAR(32000) CHARACTER SET OCTETS) " + from + " AND CHAR_LENGTH(" +
                     text + ") >= " + at);
        query.ExecQuery();
        bool any = false;
        for (; !query.Eof(); query.Next()) {
            any = true;
            each(query.Fields(0).AsString(), query.Fields(1).AsString());
        }
        query.Close();
        // Stops at the first offset that no row's text reaches. A short column ends after one
        // pass.
        if (!any) {
            return;
        }
    }
}

// Rows are numbered in fetch order, so "row n" names the n-th row this query returned.
void CheckRows(firebird::Query& query, CopyCheckResult& result) {
    query.SetSQL("SELECT PATIENTNAME, PATIENTID FROM Downloads");
    query.ExecQuery();
    for (long row = 1; !query.Eof(); ++row, query.Next()) {
        const std::string name = query.Fields(0).AsString();
        const std::string id = query.Fields(1).AsString();
        // Empty values pass; a non-empty name must be "Patient" plus digits, and an ID "ID" plus
        // digits.
        if ((!name.empty() && !IsGenerated(name, "Patient")) ||
            (!id.empty() && !IsGenerated(id, "ID"))) {
            result.Rows.Add({}, "row " + std::to_string(row));
        }
    }
    query.Close();
}

// A text column of a user table, as the check needs it in order to plan its reads.
struct TextColumn {
    std::string Name;
    bool Blob = false;
    // RDB$FIELD_LENGTH, the declared size in bytes, or 0 when null.
    int Bytes = 0; // as declared
};

// The short texts read in one pass stay well below the engine's limit on the size of a row.
constexpr int kBytesOfOnePass = 32000;

// Field types 14, 37 and 261 with subtype 1 are Firebird's CHAR, VARCHAR and text BLOB. System
// tables, views and computed columns are left out. Downloads' PATIENTNAME and PATIENTID are
// skipped because CheckRows judges them. hits counts rows for short columns, but pieces for BLOBs.
void CheckTableColumns(firebird::Query& query, const OriginalIdentities& originals,
                       CopyCheckResult& result) {
    query.SetSQL("SELECT rf.RDB$RELATION_NAME, rf.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, "
                 "COALESCE(f.RDB$FIELD_LENGTH, 0) "
                 "FROM RDB$RELATION_FIELDS rf "
                 "JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME "
                 "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                 "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL "
                 "AND f.RDB$COMPUTED_BLR IS NULL AND (f.RDB$FIELD_TYPE IN (14, 37) OR "
                 "(f.RDB$FIELD_TYPE = 261 AND f.RDB$FIELD_SUB_TYPE = 1)) ORDER BY 1, 2");
    query.ExecQuery();
    // Tables come out in name order, and ORDER BY keeps their columns in name order too.
    std::map<std::string, std::vector<TextColumn>> tables;
    for (; !query.Eof(); query.Next()) {
        const std::string table = query.Fields(0).AsString();
        const std::string column = query.Fields(1).AsString();
        if (table != "DOWNLOADS" || (column != "PATIENTNAME" && column != "PATIENTID")) {
            tables[table].push_back(
                {column, query.Fields(2).AsInteger() == 261, query.Fields(3).AsInteger()});
        }
    }
    query.Close();
    const SearchRules rules = TextRules(originals);
    for (const auto& [table, columns] : tables) {
        // Unquoted names and dialect 1 are used only when the table and every one of its columns
        // are plain. Otherwise every name is quoted and dialect 3 is used.
        const bool plain = firebird::IsPlainIdentifier(table) &&
                           std::all_of(columns.begin(), columns.end(), [](const TextColumn& c) {
                               return firebird::IsPlainIdentifier(c.Name);
                           });
        const auto name = [plain](const std::string& identifier) {
            return plain ? identifier : firebird::QuotedIdentifier(identifier);
        };
        // Only dialect 3 can quote a name; a name that needs quotes exists only there.
        query.SetDialect(plain ? 1 : 3);
        // The table's short texts in as few passes over its rows as the size of a row allows,
        // each BLOB in pieces of its own.
        std::vector<long> hits(columns.size(), 0);
        // Indices of the short columns waiting to be read together in one SELECT.
        std::vector<std::size_t> pass;
        int passBytes = 0;
        // Reads every row of the waiting columns and counts, per column, the rows whose value
        // holds a hit. It then empties the pass. On an empty pass it does nothing.
        const auto readPass = [&] {
            if (pass.empty()) {
                return;
            }
            std::string select;
            for (const std::size_t i : pass) {
                select += (select.empty() ? "SELECT " : ", ") + name(columns[i].Name);
            }
            query.SetSQL(select + " FROM " + name(table));
            query.ExecQuery();
            for (; !query.Eof(); query.Next()) {
                for (std::size_t field = 0; field < pass.size(); ++field) {
                    hits[pass[field]] +=
                        HoldsHit(query.Fields(static_cast<int>(field)).AsString(), rules) ? 1 : 0;
                }
            }
            query.Close();
            pass.clear();
            passBytes = 0;
        };
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].Blob) {
                // The selected object "1" is a placeholder, and "WHERE 1=1" gives ForEachPiece a
                // WHERE clause to extend. A value that falls in two overlapping pieces is counted
                // twice.
                ForEachPiece(query, "1", name(columns[i].Name),
                             "FROM " + name(table) + " WHERE 1=1",
                             [&](const std::string&, const std::string& piece) {
                                 hits[i] += HoldsHit(piece, rules) ? 1 : 0;
                             });
                continue;
            }
            // For example, columns of 10000, 15000 and 9000 bytes cost 10008, 15008 and 9008. The
            // third would bring the total to 34024, over 32000, so the first two are read and the
            // third starts a new pass. A column larger than the limit is read in a pass of its
            // own.
            const int bytes = columns[i].Bytes + 8; // with its length and null flag
            if (passBytes + bytes > kBytesOfOnePass) {
                readPass();
            }
            pass.push_back(i);
            passBytes += bytes;
        }
        // Reads the columns still waiting after the last column.
        readPass();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (hits[i] > 0) {
                // One entry per column, placed as "TABLE.COLUMN", with the number of hits as its
                // count.
                result.TableColumns.Add(table + "." + columns[i].Name,
                                        std::to_string(hits[i]) + " values", hits[i]);
            }
        }
        // Restores the connection's dialect so the next table and later steps start from it.
        query.UseConnectionDialect();
    }
}

// The engine's own objects carry a system flag: their texts are the engine's, never a finding.
struct SourceText {
    // The words used for this kind in findings and in Unchecked.
    const char* Kind;
    // An SQL expression giving the object's name.
    const char* Object;
    // The text column that is searched.
    const char* Text;
    // FROM and WHERE clauses; ForEachPiece appends " AND ..." to them.
    const char* From;
};

// Gives "TABLE.COLUMN" with the padding of both names trimmed.
constexpr const char* kColumnOf = "TRIM(rf.RDB$RELATION_NAME) || '.' || TRIM(rf.RDB$FIELD_NAME)";
// Trigger texts are kept unless their flag is 1, not only when it is 0. The database description
// uses a literal name and "WHERE 1=1", so the appended condition still parses.
constexpr std::array<SourceText, 24> kSourceTexts = {{
    {"view", "RDB$RELATION_NAME", "RDB$VIEW_SOURCE",
     "FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"procedure", "RDB$PROCEDURE_NAME", "RDB$PROCEDURE_SOURCE",
     "FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"trigger", "RDB$TRIGGER_NAME", "RDB$TRIGGER_SOURCE",
     "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) <> 1"},
    {"function", "RDB$FUNCTION_NAME", "RDB$FUNCTION_SOURCE",
     "FROM RDB$FUNCTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"package", "RDB$PACKAGE_NAME", "RDB$PACKAGE_HEADER_SOURCE",
     "FROM RDB$PACKAGES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"package body", "RDB$PACKAGE_NAME", "RDB$PACKAGE_BODY_SOURCE",
     "FROM RDB$PACKAGES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"computed column", kColumnOf, "f.RDB$COMPUTED_SOURCE",
     "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
     "WHERE COALESCE(rf.RDB$SYSTEM_FLAG, 0) = 0"},
    {"default of column", kColumnOf, "rf.RDB$DEFAULT_SOURCE",
     "FROM RDB$RELATION_FIELDS rf WHERE COALESCE(rf.RDB$SYSTEM_FLAG, 0) = 0"},
    {"default of domain", "RDB$FIELD_NAME", "RDB$DEFAULT_SOURCE",
     "FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"check of domain", "RDB$FIELD_NAME", "RDB$VALIDATION_SOURCE",
     "FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"message of exception", "RDB$EXCEPTION_NAME", "RDB$MESSAGE",
     "FROM RDB$EXCEPTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of the database", "'database'", "RDB$DESCRIPTION", "FROM RDB$DATABASE WHERE 1=1"},
    {"description of table", "RDB$RELATION_NAME", "RDB$DESCRIPTION",
     "FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of column", kColumnOf, "rf.RDB$DESCRIPTION",
     "FROM RDB$RELATION_FIELDS rf WHERE COALESCE(rf.RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of domain", "RDB$FIELD_NAME", "RDB$DESCRIPTION",
     "FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of procedure", "RDB$PROCEDURE_NAME", "RDB$DESCRIPTION",
     "FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of parameter", "TRIM(RDB$PROCEDURE_NAME) || '.' || TRIM(RDB$PARAMETER_NAME)",
     "RDB$DESCRIPTION", "FROM RDB$PROCEDURE_PARAMETERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of trigger", "RDB$TRIGGER_NAME", "RDB$DESCRIPTION",
     "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of function", "RDB$FUNCTION_NAME", "RDB$DESCRIPTION",
     "FROM RDB$FUNCTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of package", "RDB$PACKAGE_NAME", "RDB$DESCRIPTION",
     "FROM RDB$PACKAGES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of index", "RDB$INDEX_NAME", "RDB$DESCRIPTION",
     "FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of generator", "RDB$GENERATOR_NAME", "RDB$DESCRIPTION",
     "FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of exception", "RDB$EXCEPTION_NAME", "RDB$DESCRIPTION",
     "FROM RDB$EXCEPTIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
    {"description of role", "RDB$ROLE_NAME", "RDB$DESCRIPTION",
     "FROM RDB$ROLES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"},
}};

// The system tables and columns this database's structure has: Firebird 2.5's lacks packages and
// the source of functions, and a text it cannot hold is no text left unchecked.
struct SystemSchema {
    // Names of the system relations that have columns.
    std::set<std::string> Tables;
    // Column names of all system relations in one set, not tied to their table.
    std::set<std::string> Columns;

    // Takes the table from From, running from the first "RDB$" to the next space, and the column
    // from Text, from "RDB$" to its end. For example, "FROM RDB$RELATION_FIELDS rf JOIN ..." and
    // "f.RDB$COMPUTED_SOURCE" give RDB$RELATION_FIELDS and RDB$COMPUTED_SOURCE.
    bool Holds(const SourceText& source) const {
        const std::string from = source.From;
        const std::size_t table = from.find("RDB$");
        const std::string text = source.Text;
        const std::size_t column = text.find("RDB$");
        return Tables.count(from.substr(table, from.find(' ', table) - table)) != 0 &&
               (column == std::string::npos || Columns.count(text.substr(column)) != 0);
    }
};

// System names are padded CHARs, so both are trimmed to match the names in kSourceTexts.
SystemSchema ReadSystemSchema(firebird::Query& query) {
    SystemSchema schema;
    query.SetSQL("SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                 "WHERE RDB$RELATION_NAME STARTING WITH 'RDB$'");
    for (query.ExecQuery(); !query.Eof(); query.Next()) {
        schema.Tables.insert(query.Fields(0).AsString());
        schema.Columns.insert(query.Fields(1).AsString());
    }
    query.Close();
    return schema;
}

// Each kind the schema holds is read in pieces. An object is listed once per kind however many of
// its pieces hit. A failing kind is noted as unchecked and the loop goes on. Objects found before
// the failure are still reported.
void CheckMetadata(firebird::Query& query, const OriginalIdentities& originals,
                   CopyCheckResult& result) {
    const SearchRules rules = TextRules(originals);
    const SystemSchema schema = ReadSystemSchema(query);
    for (const SourceText& source : kSourceTexts) {
        if (!schema.Holds(source)) {
            continue;
        }
        std::vector<std::string> objects;
        try {
            ForEachPiece(query, source.Object, source.Text,
                         std::string(source.From) + " AND " + source.Text + " IS NOT NULL",
                         [&](const std::string& object, const std::string& piece) {
                             if (HoldsHit(piece, rules) && std::find(objects.begin(), objects.end(),
                                                                     object) == objects.end()) {
                                 objects.push_back(object);
                             }
                         });
        } catch (const std::exception& error) {
            // Closes the shared query so the next kind can set its SQL.
            query.Close();
            result.Unchecked.Add(std::string(source.Kind) + " texts", error.what());
        }
        for (const std::string& object : objects) {
            result.Metadata.Add(object, source.Kind);
        }
    }
}

// Every name the schema gives its objects, folded.
PatternSearch SchemaNames(firebird::Query& query) {
    // UNION drops duplicate names, so each name becomes one pattern.
    query.SetSQL("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS UNION "
                 "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS UNION "
                 "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$FIELDS UNION "
                 "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES UNION "
                 "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS UNION "
                 "SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES UNION "
                 "SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS UNION "
                 "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS UNION "
                 "SELECT TRIM(RDB$EXCEPTION_NAME) FROM RDB$EXCEPTIONS UNION "
                 "SELECT TRIM(RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS UNION "
                 "SELECT TRIM(RDB$ROLE_NAME) FROM RDB$ROLES UNION "
                 "SELECT TRIM(RDB$USER) FROM RDB$USER_PRIVILEGES");
    query.ExecQuery();
    std::vector<SearchPattern> names;
    for (; !query.Eof(); query.Next()) {
        names.push_back({FoldCase1252(query.Fields(0).AsString())});
    }
    query.Close();
    return PatternSearch(std::move(names));
}

} // namespace

// Runs rows, columns, metadata and then schema names inside one transaction. The transaction is
// committed only after all four have returned.
PatternSearch CheckDatabaseContent(firebird::Database& database,
                                   const OriginalIdentities& originals, CopyCheckResult& result) {
    firebird::Transaction transaction(database);
    firebird::Query query(database, transaction);
    transaction.StartTransaction();
    CheckRows(query, result);
    CheckTableColumns(query, originals, result);
    CheckMetadata(query, originals, result);
    PatternSearch schemaNames = SchemaNames(query);
    transaction.Commit();
    return schemaNames;
}

void CheckDatabaseBytes(const std::string& path, const OriginalIdentities& originals,
                        const PatternSearch& schemaNames, CopyCheckResult& result) {
    // One pattern search over the file: the original values' search together with the schema's
    // names.
    StreamSearch search({{&originals.Search(), true, kShortestInBinary, &schemaNames, true}});
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A file that cannot be opened, or a search that does not finish, is recorded as unchecked
    // rather than as clean.
    if (!file || !SearchFile(file.get(), search)) {
        result.Unchecked.Add(path, "cannot be read");
    } else if (const auto& hit = search.Hits()[0]) {
        result.DatabaseBytes.Add({}, "first at byte " + std::to_string(hit->Offset));
    }
}

} // namespace kestrin
