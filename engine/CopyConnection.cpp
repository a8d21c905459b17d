#include "engine/CopyConnection.h"

#include "engine/CopyConnectionParts.h"
#include "engine/Credentials.h"
#include "firebird/DatabaseError.h"
#include "support/Cleanup.h"

namespace kestrin {

CopyConnection::CopyConnection() : parts_(std::make_unique<Parts>()) {}

CopyConnection::~CopyConnection() = default;

std::optional<std::string> CopyConnection::Open(const std::string& libraryName,
                                                const std::string& path) {
    firebird::Database& database = parts_->FIBDatabase1;
    database.DBName = path;
    database.LibraryName = libraryName;
    database.DBParams = DatabaseParams();
    try {
        database.Open();
    } catch (const firebird::EDatabaseError& error) {
        return error.what();
    }
    return std::nullopt;
}

// The copy's database is scratch until the rebuild writes it afresh: it takes the run's writes
// even where the archive is read-only, and its commits need not wait for the disk, which is
// still busy with the files the copy has just written. The rebuild gives both modes back.
DatabaseModes CopyConnection::PrepareForWriting() {
    firebird::Database& database = parts_->FIBDatabase1;
    DatabaseModes modes;
    modes.ForcedWrites = database.ForcedWrites();
    modes.ReadOnly = database.ReadOnly();
    if (modes.ForcedWrites || modes.ReadOnly) {
        database.Close();
        // One change an attachment: the engine sets the write mode before it leaves read-only.
        for (const char* change : {"isc_dpb_set_db_readonly=0", "isc_dpb_force_write=0"}) {
            firebird::Database administrator;
            administrator.DBName = database.DBName;
            administrator.LibraryName = database.LibraryName;
            // The owner's name can be read only once the copy takes writes.
            administrator.DBParams = OwnerParams({});
            administrator.DBParams.push_back(change);
            administrator.Open();
            administrator.Close();
        }
        database.Open();
    }
    modes.Owner = ReadDatabaseOwner(parts_->pFIBQuery1, parts_->pFIBTransaction1);
    return modes;
}

DownloadsColumns CopyConnection::ReadColumns() {
    return ReadDownloadsColumns(parts_->pFIBQuery1, parts_->pFIBTransaction1);
}

std::int32_t CopyConnection::CountRows() {
    firebird::Transaction& read = parts_->pFIBTransaction1;
    firebird::Query& query = parts_->pFIBQuery1;
    if (read.Active()) {
        read.Commit();
    }
    read.StartTransaction();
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

void CopyConnection::Reopen() {
    parts_->FIBDatabase1.DBParams = DatabaseParams();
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
