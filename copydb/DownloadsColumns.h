#pragma once

#include <string>

namespace kestrin {

namespace firebird {
class Query;
class Transaction;
} // namespace firebird

// The stored name and ID columns: a CHAR column pads, so its trailing blanks are not compared.
// Values are told apart in their character set's own collation, which compares the bytes: the
// column's may fold case or accents, and two patients would become one.
struct IdentityColumns {
    bool NameIsChar = false;
    bool IdIsChar = false;
    std::string NameCharacterSet = "NONE";
    std::string IdCharacterSet = "NONE";
    bool NameComparesBytes = true; // the column's collation is the character set's own
    bool IdComparesBytes = true;
};

// What the run needs to know of the table Downloads before it reads a row.
struct DownloadsColumns {
    // Empty when the table has every column the run reads or writes, else what is missing,
    // in words for the user.
    std::string Missing;
    // A date without a time of day (a DATE of SQL dialect 3) takes the fixed date alone.
    bool DateOfBirthWithoutTime = false;
    // The patient's name and ID columns; whether each is CHAR is known once a row is read.
    IdentityColumns Identity;
};

DownloadsColumns ReadDownloadsColumns(firebird::Query& query, firebird::Transaction& transaction);

} // namespace kestrin
