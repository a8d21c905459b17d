#pragma once

#include "database/Field.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::firebird {

class Attachment;
class Database;
class Transaction;
struct TransactionState;

// A statement in one transaction, in the connection's SQL dialect.
class Query {
public:
    Query(Database& database, Transaction& transaction);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void SetSQL(std::string text); // a new text drops the prepared statement
    // Statements that must name objects in double quotes need dialect 3; the default is the
    // connection's.
    void SetDialect(int dialect) {
        Drop();
        dialect_ = dialect;
    }
    void UseConnectionDialect() {
        Drop();
        dialect_.reset();
    }
    const std::string& SQL() const { return text_; }

    void Prepare();
    bool Prepared() const;
    void ExecQuery(); // prepares when needed; a selection fetches its first row at once
    bool Eof() const { return eof_ || !CursorOpen(); }
    void Next();
    void Close(); // ends the cursor; the statement stays prepared

    int FieldCount() const;
    Field Fields(int index) const;
    Field FieldByName(std::string_view name) const;

    int ParamCount() const;
    void SetParam(int index, std::string_view bytes);
    void SetParam(int index, std::int64_t value);
    void SetParamNull(int index);

private:
    friend class Field;
    struct Statement;

    // Open until closed, until its run of the transaction ends, or until the database closes.
    bool CursorOpen() const;
    void Drop() noexcept;
    const Statement& StatementFor(int index) const;

    std::shared_ptr<Attachment> attachment_;
    std::shared_ptr<TransactionState> transaction_;
    std::string text_;
    std::optional<int> dialect_;
    // Shared only with the attachment's weak reference, which drops it before detaching.
    std::shared_ptr<Statement> statement_;
    std::optional<std::uint64_t> cursorRun_; // the transaction's run the cursor was opened in
    bool eof_ = true;
};

} // namespace kestrin::firebird
