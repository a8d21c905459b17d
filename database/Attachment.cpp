/*
 * Holds an attachment's transaction and statement handles weakly. Each registration prunes the
 * expired handles, so the lists do not grow with every handle ever made. When the attachment ends,
 * the handles still alive are reset, statements first.
 */
#include "database/Attachment.h"

#include "firebird/DatabaseError.h"

#include <utility>

namespace kestrin::firebird {
namespace {

template <typename Handle>
void TrackIn(std::vector<std::weak_ptr<Handle>>& handles, std::weak_ptr<Handle> handle) {
    std::erase_if(handles, [](const std::weak_ptr<Handle>& held) { return held.expired(); });
    handles.push_back(std::move(handle));
}

template <typename Handle> void ResetAll(const std::vector<std::weak_ptr<Handle>>& handles) {
    for (const std::weak_ptr<Handle>& held : handles) {
        if (const std::shared_ptr<Handle> handle = held.lock()) {
            handle->Reset();
        }
    }
}

} // namespace

const ClientLibrary& Attachment::Library() const {
    // A call made after Close throws an EDatabaseError here rather than reaching a library through
    // an empty handle.
    if (!Handle) {
        throw EDatabaseError("Database not connected");
    }
    return Handle.Library();
}

void Attachment::Track(std::weak_ptr<TransactionHandle> transaction) {
    TrackIn(transactions_, std::move(transaction));
}

void Attachment::Track(std::weak_ptr<StatementHandle> statement) {
    TrackIn(statements_, std::move(statement));
}

void Attachment::EndTransactionsAndStatements() noexcept {
    ResetAll(statements_);
    ResetAll(transactions_);
}

} // namespace kestrin::firebird
