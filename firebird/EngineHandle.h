#pragma once

// Internal to the engines and the data-access layer above them: an engine handle owned once.
#include "firebird/ClientLibrary.h"

#include <utility>

namespace kestrin::firebird {

// Release gives the handle back through the library it came from; the engine sets it to 0.
template <typename Release> class EngineHandle {
public:
    EngineHandle() = default;
    ~EngineHandle() { Reset(); }
    EngineHandle(EngineHandle&& other) noexcept
        : library_(other.library_), handle_(std::exchange(other.handle_, 0)) {}
    EngineHandle& operator=(EngineHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            library_ = other.library_;
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;

    explicit operator bool() const { return handle_ != 0; }
    FB_API_HANDLE Value() const { return handle_; }
    const ClientLibrary& Library() const { return *library_; }

    // For the call that makes the handle: whatever this one held is released first.
    FB_API_HANDLE* Receive(const ClientLibrary& library) {
        Reset();
        library_ = &library;
        return &handle_;
    }
    // For the calls that use the handle, and those that end it (a commit) and set it to 0.
    FB_API_HANDLE* Address() { return &handle_; }

    // Never throws: what could be done about a failed release at this point?
    void Reset() noexcept {
        ISC_STATUS_ARRAY status{};
        GiveBack(status);
    }
    // The same, but the engine's refusal is raised; the handle is given up either way.
    void Close() {
        ISC_STATUS_ARRAY status{};
        if (GiveBack(status)) {
            library_->Check(status);
        }
    }

private:
    bool GiveBack(ISC_STATUS* status) noexcept {
        if (handle_ == 0) {
            return false;
        }
        Release{}(*library_, status, &handle_);
        handle_ = 0;
        return true;
    }

    const ClientLibrary* library_ = nullptr;
    FB_API_HANDLE handle_ = 0;
};

struct DetachDatabase {
    void operator()(const ClientLibrary& library, ISC_STATUS* status,
                    FB_API_HANDLE* handle) const noexcept {
        library.detach_database(status, handle);
    }
};

struct RollBackTransaction {
    void operator()(const ClientLibrary& library, ISC_STATUS* status,
                    FB_API_HANDLE* handle) const noexcept {
        library.rollback_transaction(status, handle);
    }
};

struct DropStatement {
    void operator()(const ClientLibrary& library, ISC_STATUS* status,
                    FB_API_HANDLE* handle) const noexcept {
        library.dsql_free_statement(status, handle, DSQL_drop);
    }
};

struct DetachService {
    void operator()(const ClientLibrary& library, ISC_STATUS* status,
                    FB_API_HANDLE* handle) const noexcept {
        library.service_detach(status, handle);
    }
};

using AttachmentHandle = EngineHandle<DetachDatabase>;
using TransactionHandle = EngineHandle<RollBackTransaction>;
using StatementHandle = EngineHandle<DropStatement>;
using ServiceHandle = EngineHandle<DetachService>;

} // namespace kestrin::firebird
