/*
 * Attaches to a database file through the engine library. The parameter block is built from
 * DBParams lines of the form name=value, and the attachment answers information requests about the
 * database. Transactions and queries register themselves with the Database. Closing or destroying
 * it first drops every registered query, then abandons every registered transaction, and only then
 * detaches, so none of them is left holding a handle of an ended attachment. When a transaction
 * ends, each query bound to it is told that its cursor is gone.
 */
#include "firebird/Database.h"

#include "firebird/ClientLibrary.h"
#include "firebird/DatabaseError.h"
#include "firebird/EngineLibrary.h"
#include "firebird/Engines.h"
#include "firebird/ParameterBlock.h"
#include "firebird/Query.h"
#include "firebird/Transaction.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace kestrin::firebird {
namespace {

// The header keeps the handle as an unsigned int, and this holds it to the API's own handle type.
static_assert(std::is_same_v<FB_API_HANDLE, unsigned int>);

struct ConnectionBlock {
    std::string Bytes;
    std::string User;
    std::string Password;
};

// Each line splits at its first '='; a line without one gets an empty value. A flag is 1 only for
// the exact value "1", so "isc_dpb_force_write=0" and "isc_dpb_force_write=yes" both give 0. An
// unknown name throws instead of being passed on. User and password are also kept apart because
// LoadEngine takes them.
ConnectionBlock DatabaseParameterBlock(const std::vector<std::string>& lines,
                                       const Engine& engine) {
    ConnectionBlock connection;
    ParameterBlock block({static_cast<char>(isc_dpb_version1)});
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        const std::uint8_t flag = value == "1" ? 1 : 0;
        if (name == "isc_dpb_user_name") {
            block.Text(isc_dpb_user_name, value);
            connection.User = value;
        } else if (name == "isc_dpb_password") {
            block.Text(isc_dpb_password, value);
            connection.Password = value;
        } else if (name == "isc_dpb_lc_ctype") {
            block.Text(isc_dpb_lc_ctype, value);
        } else if (name == "isc_dpb_force_write") {
            block.Byte(isc_dpb_force_write, flag);
        } else if (name == "isc_dpb_no_db_triggers") {
            block.Byte(isc_dpb_no_db_triggers, flag);
        } else if (name == "isc_dpb_set_db_readonly") {
            block.Byte(isc_dpb_set_db_readonly, flag);
        } else if (name == "isc_dpb_sql_role_name") {
            block.Text(isc_dpb_sql_role_name, value);
        } else {
            throw EDatabaseError("Unknown connection parameter " + name);
        }
    }
    // The embedded configuration goes in after every line of DBParams.
    connection.Bytes = block.EmbeddedUtf8(isc_dpb_config, isc_dpb_utf8_filename, engine).Bytes();
    return connection;
}

} // namespace

// Queries are dropped before transactions are abandoned. The detach's status is never checked, so
// the destructor cannot throw.
Database::~Database() {
    for (Query* query : queries_) {
        query->Drop();
    }
    for (Transaction* transaction : transactions_) {
        transaction->Abandon();
    }
    if (handle_ != 0) {
        ISC_STATUS_ARRAY status{};
        library_->detach_database(status, &handle_);
        handle_ = 0;
    }
}

const ClientLibrary& Database::Library() const {
    // Every call without an attachment is refused here, so a zero handle never reaches the engine.
    if (library_ == nullptr || handle_ == 0) {
        throw EDatabaseError("Database not connected");
    }
    return *library_;
}

void Database::Open() {
    // A second Open on an attached Database does nothing, even if DBName or DBParams have changed
    // since.
    if (Connected()) {
        return;
    }
    const Engine& engine = EngineForFile(DBName);
    const ConnectionBlock connection = DatabaseParameterBlock(DBParams, engine);
    const std::string& block = connection.Bytes;
    const ClientLibrary& library =
        LoadEngine(LibraryName, engine, DBName, connection.User, connection.Password);
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    library.attach_database(status, 0, DBName.c_str(), &handle, static_cast<short>(block.size()),
                            block.data());
    library.Check(status);
    // These are set only after Check, so a failed attach leaves the Database unconnected.
    library_ = &library;
    handle_ = handle;
    // Firebird 2.5 refuses a statement of dialect 1 that names a DATE column of a database of
    // dialect 3, which Firebird 3 takes; the program's statements mean the same in both.
    if (!engine.Own.empty()) {
        // This can only raise the dialect. For a dialect 3 database SQLDialect becomes 3, and a
        // dialect 1 database leaves a set 3 as it is. It happens only for an engine whose Own is
        // non-empty.
        SQLDialect = std::max(SQLDialect, InfoNumber(isc_info_db_sql_dialect));
    }
}

void Database::Close() {
    if (!Connected()) {
        return;
    }
    for (Query* query : queries_) {
        query->Drop();
    }
    // What is still active here could not be committed; it cannot outlive the attachment.
    for (Transaction* transaction : transactions_) {
        transaction->Abandon();
    }
    ISC_STATUS_ARRAY status{};
    library_->detach_database(status, &handle_);
    // The handle is cleared before Check, so a failed detach still leaves the Database closed and
    // the destructor does not detach again.
    handle_ = 0;
    library_->Check(status);
}

bool Database::ForcedWrites() const {
    return InfoNumber(isc_info_forced_writes) != 0;
}

bool Database::ReadOnly() const {
    return InfoNumber(isc_info_db_read_only) != 0;
}

std::string Database::EngineVersion() const {
    const char items[] = {isc_info_firebird_version, isc_info_end};
    char reply[256]{};
    ISC_STATUS_ARRAY status{};
    const ClientLibrary& library = Library();
    // A copy, because database_info takes a non-const handle pointer and this method is const.
    unsigned int handle = handle_;
    library.database_info(status, &handle, sizeof items, items, sizeof reply, reply);
    library.Check(status);
    // The item, a two-byte length, a count of texts, then each with a length byte.
    if (reply[0] != isc_info_firebird_version) {
        return {};
    }
    // With the item at byte 0, its length at bytes 1 to 2 and the count at byte 3, the first
    // text's length is byte 4 and its text starts at byte 5. Only that first text is returned,
    // clipped to the buffer.
    const auto length = static_cast<unsigned char>(reply[4]);
    return std::string(reply + 5, std::min<std::size_t>(length, sizeof reply - 5));
}

int Database::InfoNumber(char item) const {
    const ClientLibrary& library = Library();
    char answer[16] = {};
    ISC_STATUS_ARRAY status{};
    unsigned int handle = handle_;
    library.database_info(status, &handle, 1, &item, sizeof answer, answer);
    library.Check(status);
    std::int64_t value = 0;
    // When ReadInfoNumber reports false, an error is raised rather than a zero value returned.
    if (!ReadInfoNumber(answer, sizeof answer, item, value)) {
        throw EDatabaseError("The database did not answer an information request");
    }
    return static_cast<int>(value);
}

void Database::Unregister(Transaction* transaction) {
    std::erase(transactions_, transaction);
}

void Database::Unregister(Query* query) {
    std::erase(queries_, query);
}

void Database::TransactionEnded(const Transaction* transaction) {
    for (Query* query : queries_) {
        // Queries are matched to the ended transaction by address.
        if (&query->transaction_ == transaction) {
            query->CursorEnded();
        }
    }
}

} // namespace kestrin::firebird
