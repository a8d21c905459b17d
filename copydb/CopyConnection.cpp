/*
 * Holds the run's database objects behind a pointer and drives them. `Open` lets the administrator
 * prepare the copy first, then attaches as the run's user, but only when no external tables were
 * found. Database-layer errors come back as text in `Opening` rather than as exceptions. The read
 * transaction is started and committed around each read. The check reattaches as the
 * administrator.
 */
#include "copydb/CopyConnection.h"

#include "copydb/CopyConnectionParts.h"
#include "copydb/Credentials.h"
#include "firebird/DatabaseError.h"
#include "support/Cleanup.h"

namespace kestrin {

CopyConnection::CopyConnection() : parts_(std::make_unique<Parts>()) {}

CopyConnection::~CopyConnection() = default;

CopyConnection::Opening CopyConnection::Open(const std::string& libraryName,
                                             const std::string& path) {
    Opening opening;
    firebird::Database& database = parts_->FIBDatabase1;
    database.DBName = path;
    database.LibraryName = libraryName;
    database.DBParams = DatabaseParams();
    try {
        // First: the run's own attachment must not fire a trigger of the database, which may
        // write anywhere.
        opening.Administration = PrepareCopyDatabase(libraryName, path);
        // With external tables the run's attachment is never made; the caller uses
        // `Administration` to build the refusal.
        if (opening.Administration.ExternalTables.empty()) {
            database.Open();
        }
    } catch (const firebird::EDatabaseError& error) {
        opening.Error = error.what();
    }
    return opening;
}

DownloadsColumns CopyConnection::ReadColumns() {
    return ReadDownloadsColumns(parts_->pFIBQuery1, parts_->pFIBTransaction1);
}

std::int32_t CopyConnection::CountRows() {
    firebird::Transaction& read = parts_->pFIBTransaction1;
    firebird::Query& query = parts_->pFIBQuery1;
    // A read transaction left active is committed first, so `StartTransaction` is never called on
    // an active one.
    if (read.Active()) {
        read.Commit();
    }
    read.StartTransaction();
    // The commit runs whether or not the count query throws, so the transaction is never left
    // open.
    return WithCleanup(
        [&] {
            query.SetSQL("Select Count (*) From Downloads");
            query.ExecQuery();
            const std::int32_t total = query.Fields(0).AsInteger();
            query.Close();
            return total;
        },
        [&] { read.Commit(); });
}

void CopyConnection::ReopenForCheck() {
    // The owner is unknown here, so the parameters name the administrator and switch off database
    // triggers.
    parts_->FIBDatabase1.DBParams = OwnerParams({});
    parts_->FIBDatabase1.Open();
}

void CopyConnection::Close() {
    parts_->FIBDatabase1.Close();
}

void CopyConnection::CloseAfterRun() {
    WithCleanup(
        [&] {
            if (parts_->pFIBTransaction1.Active()) {
                parts_->pFIBTransaction1.Commit();
            }
        },
        // After a failed commit: the attachment is dropped either way.
        [&] { parts_->FIBDatabase1.Close(); });
}

const std::string& CopyConnection::LibraryName() const {
    return parts_->FIBDatabase1.LibraryName;
}

} // namespace kestrin
