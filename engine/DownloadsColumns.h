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
};

DownloadsColumns ReadDownloadsColumns(firebird::Query& query, firebird::Transaction& transaction);

} // namespace kestrin
