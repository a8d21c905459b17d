#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::testing {

// One row of Downloads: each column's text, none for null.
using DownloadRow = std::map<std::string, std::optional<std::string>>;

// Every row of the archive database, by DOWNLOADID.
std::map<int, DownloadRow> ReadDownloads(const std::string& databasePath);

// The rows a query gives, each column as text (null as empty).
std::vector<std::vector<std::string>> QueryRows(const std::string& databasePath,
                                                const std::string& statement,
                                                const std::string& user = "Wexlan");

// Who makes a hand-made database, and in which SQL dialect its statements are.
struct DatabaseMaker {
    std::string User = "Wexlan"; // becomes the owner
    int Dialect = 1;
    std::string CharacterSet = "NONE"; // the database's default
    int Structure = 12;                // 11: made by Firebird 2.5's engine
};

// The archive's table Downloads as the clinic software makes it, with what a test varies.
struct DownloadsShape {
    std::string DateOfBirth = "DATE";
    std::string TextOptions =
        {}; // after the name's and the ID's types: a character set, a collation
    std::string FileName = "VARCHAR(30)";
    bool Key = true; // DOWNLOADID the primary key
};
std::string CreateDownloads(const DownloadsShape& shape = {});

// Runs statements in one transaction each (fixtures that need another schema or a trigger).
void ExecuteStatements(const std::string& databasePath, const std::vector<std::string>& statements,
                       const DatabaseMaker& maker = {});

// Makes an archive database with just these statements after an empty create.
void CreateArchiveDatabase(const std::string& databasePath,
                           const std::vector<std::string>& statements,
                           const DatabaseMaker& maker = {});

} // namespace kestrin::testing
