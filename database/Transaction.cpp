/*
 * Owns a TransactionState that the Transaction shares with each Query made on it, and registers
 * its handle with the attachment when constructed. StartTransaction starts the transaction with a
 * fixed parameter block and then increments Run; Query compares that counter to tell whether its
 * cursor belongs to the current run. Commit commits through the same handle, and the destructor
 * resets the handle.
 */
#include "database/Transaction.h"

#include "database/Attachment.h"
#include "database/Database.h"

namespace kestrin::firebird {

Transaction::Transaction(Database& database)
    : attachment_(database.attachment_), state_(std::make_shared<TransactionState>()) {
    attachment_->Track(std::shared_ptr<TransactionHandle>(state_, &state_->Handle));
}

Transaction::~Transaction() {
    state_->Handle.Reset();
}

bool Transaction::Active() const {
    return static_cast<bool>(state_->Handle);
}

void Transaction::StartTransaction() {
    // A second call while active neither starts a new transaction nor changes Run.
    if (Active()) {
        return;
    }
    const ClientLibrary& library = attachment_->Library();
    static const char kParameters[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait,
                                       isc_tpb_read_committed, isc_tpb_rec_version};
    ISC_STATUS_ARRAY status{};
    library.start_transaction(status, state_->Handle.Receive(library), 1,
                              attachment_->Handle.Address(),
                              static_cast<unsigned short>(sizeof kParameters), kParameters);
    library.Check(status);
    // Run grows only after a successful start, so the cursors of earlier runs read as closed.
    ++state_->Run;
}

void Transaction::Commit() {
    const ClientLibrary& library = attachment_->Library();
    ISC_STATUS_ARRAY status{};
    library.commit_transaction(status, state_->Handle.Address());
    library.Check(status);
}

} // namespace kestrin::firebird
