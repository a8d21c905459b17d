#pragma once

#include <memory>

namespace kestrin::firebird {

class Attachment;
class Database;
struct TransactionState;

// Read-write, no wait, read committed with record versions; statements close when it ends.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction(); // rolls back what was never committed, never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void StartTransaction(); // does nothing when already active
    void Commit();
    bool Active() const;

private:
    friend class Query;

    std::shared_ptr<Attachment> attachment_;
    std::shared_ptr<TransactionState> state_;
};

} // namespace kestrin::firebird
