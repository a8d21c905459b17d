#pragma once

// Internal to the database layer: what a Database shares with its transactions and statements.
#include "firebird/EngineHandle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrin::firebird {

// The Database, its Transactions and its Queries all hold the attachment by shared_ptr, so none
// of them calls through a handle or library that is gone, in whatever order they are destroyed.
// The attachment holds the transactions' and statements' handles only weakly: the engine refuses
// to detach while a transaction is active, so closing ends them first, and a handle whose owner
// was destroyed has simply expired; nobody registers or unregisters itself by hand.
class Attachment {
public:
    Attachment() = default;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    AttachmentHandle Handle;
    int SQLDialect = 1; // the statements', unless one asks for its own

    bool Connected() const { return static_cast<bool>(Handle); }
    const ClientLibrary& Library() const; // throws while not connected

    void Track(std::weak_ptr<TransactionHandle> transaction);
    void Track(std::weak_ptr<StatementHandle> statement);
    // Drops the statements, then rolls back what is still active; never throws.
    void EndTransactionsAndStatements() noexcept;

private:
    std::vector<std::weak_ptr<TransactionHandle>> transactions_;
    std::vector<std::weak_ptr<StatementHandle>> statements_;
};

// A Transaction's handle, which its Queries consult: a cursor belongs to one run of the
// transaction and is over once that run has ended.
struct TransactionState {
    TransactionHandle Handle;
    std::uint64_t Run = 0; // counts the starts
};

} // namespace kestrin::firebird
