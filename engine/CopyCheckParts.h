#pragma once

#include "engine/CopyCheck.h"
#include "engine/PatternSearch.h"

#include <string>

namespace kestrin {

// Values of fewer characters are not looked for in binary content (the database file's pages,
// files that are no text, test data files beyond their patient block): chance alone puts them
// there. Measured on sample archives and on random and measurement-like data.
inline constexpr std::size_t kShortestInBinary = 6;
// A test data file is also searched whole for its own patient's values of at least this length.
inline constexpr std::size_t kShortestOwnInBinary = 4;

// Rows, text columns and the metadata's source text of the connected copy; gives the names of
// the schema, inside which a hit in the database file's bytes does not count.
PatternSearch CheckDatabaseContent(firebird::Database& database,
                                   const OriginalIdentities& originals, CopyCheckResult& result);

// The database file's bytes.
void CheckDatabaseBytes(const std::string& path, const OriginalIdentities& originals,
                        const PatternSearch& schemaNames, CopyCheckResult& result);

// Every file and folder under the copy folder, the database file's content left to the above.
void CheckCopyFiles(const std::string& copyFolder, const std::string& databaseName,
                    const OriginalIdentities& originals, CopyCheckResult& result);

} // namespace kestrin
