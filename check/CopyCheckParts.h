#pragma once

#include "check/CopyCheck.h"
#include "check/OriginalIdentities.h"
#include "check/PatternSearch.h"
#include "check/StreamSearch.h"

#include <stop_token>
#include <string>
#include <vector>

namespace kestrin {

// Values of fewer characters are not looked for in binary content (the database file's pages,
// files that are no text, test data files), where chance alone would put them: measured with
// bench/ChanceHits.cpp, a made-up value of 5 characters stands alone about 4e-3 times per MiB of
// a copy's database file and 6e-6 times per MiB of random bytes; from 6 on none was seen, and at
// 7 fewer than 0.1 are expected in a copy of 100 000 tests of random bytes.
inline constexpr std::size_t kShortestInBinary = 7;
// A value of one character (an initial) names no one, and stands alone in any text.
inline constexpr std::size_t kShortestValue = 2;
// Each test data file is also searched whole for its own patient's values of at least this many
// characters: a handful of values in 8 KiB, where 5 characters leave about 0.05 chance hits
// in 100 000 files of random bytes and none in measurement-like data.
inline constexpr std::size_t kShortestOwnInBinary = 5;

// How an original value counts in a text (a file's, a column's, a name): standing alone, from
// kShortestValue characters on.
inline SearchRules TextRules(const OriginalIdentities& originals) {
    return {&originals.Search(), true, kShortestValue};
}

// Rows, text columns and the metadata's source text of the connected copy; gives the names of
// the schema, inside which a hit in the database file's bytes does not count.
PatternSearch CheckDatabaseContent(firebird::Database& database,
                                   const OriginalIdentities& originals, CopyCheckResult& result);

// The database file's bytes.
void CheckDatabaseBytes(const std::string& path, const OriginalIdentities& originals,
                        const PatternSearch& schemaNames, CopyCheckResult& result);

// Which share of the files a walk checks, when several walks share the copy.
struct WalkShare {
    std::size_t Part = 0;
    std::size_t Parts = 1;
};

// Every file and folder under the copy folder but the database file and the busy names beside it,
// the database file's content left to the above; ends early, unfinished, when asked to stop. With
// several shares, every share's walk together check what one walk would.
void CheckCopyFiles(const std::string& copyFolder, const std::string& databaseName,
                    const std::vector<std::string>& busyNames, const OriginalIdentities& originals,
                    CopyCheckResult& result, WalkShare share = {}, std::stop_token stop = {});

} // namespace kestrin
