#pragma once

#include <string>

namespace kestrin {

namespace firebird {
class Query;
class Transaction;
} // namespace firebird

// What the run needs to know of the table Downloads before it reads a row.
struct DownloadsColumns {
    // Empty when the table has every column the run reads or writes, else what is missing,
    // in words for the user.
    std::string Missing;
    // A date without a time of day (a DATE of SQL dialect 3) takes the fixed date alone.
    bool DateOfBirthWithoutTime = false;
    // The character sets of the patient's name and ID as the engine names them (NONE where the
    // column has none): their values are compared byte for byte in them, and converted from
    // them for the key.
    std::string NameCharacterSet = "NONE";
    std::string IdCharacterSet = "NONE";
    // Their collations are their character sets' own, which compare the bytes already.
    bool NameComparesBytes = true;
    bool IdComparesBytes = true;
};

DownloadsColumns ReadDownloadsColumns(firebird::Query& query, firebird::Transaction& transaction);

} // namespace kestrin
