#include "database/Database.h"

#include "database/Attachment.h"
#include "firebird/ClientLibrary.h"
#include "firebird/DatabaseError.h"
#include "firebird/EngineLibrary.h"
#include "firebird/Engines.h"
#include "firebird/ParameterBlock.h"

#include <algorithm>

namespace kestrin::firebird {
namespace {

// The user's name and password first, then the modes, always in the same order.
std::string DatabaseParameterBlock(const ConnectionParams& params, const Engine& engine) {
    ParameterBlock block({static_cast<char>(isc_dpb_version1)});
    if (!params.UserName.empty()) {
        block.Text(isc_dpb_user_name, params.UserName);
    }
    if (!params.Password.empty()) {
        block.Text(isc_dpb_password, params.Password);
    }
    if (params.NoDatabaseTriggers) {
        block.Byte(isc_dpb_no_db_triggers, 1);
    }
    if (params.ForcedWrites) {
        block.Byte(isc_dpb_force_write, *params.ForcedWrites ? 1 : 0);
    }
    if (params.ReadOnly) {
        block.Byte(isc_dpb_set_db_readonly, *params.ReadOnly ? 1 : 0);
    }
    return block.EmbeddedUtf8(isc_dpb_config, isc_dpb_utf8_filename, engine).Bytes();
}

} // namespace

Database::Database() : attachment_(std::make_shared<Attachment>()) {}

Database::~Database() {
    attachment_->EndTransactionsAndStatements();
    attachment_->Handle.Reset();
}

bool Database::Connected() const {
    return attachment_->Connected();
}

void Database::Open() {
    if (Connected()) {
        return;
    }
    const Engine& engine = EngineForFile(DBName);
    const std::string block = DatabaseParameterBlock(DBParams, engine);
    const ClientLibrary& library =
        LoadEngine(LibraryName, engine, DBName, DBParams.UserName, DBParams.Password);
    ISC_STATUS_ARRAY status{};
    library.attach_database(status, 0, DBName.c_str(), attachment_->Handle.Receive(library),
                            static_cast<short>(block.size()), block.data());
    library.Check(status);
    // Firebird 2.5 refuses a statement of dialect 1 that names a DATE column of a database of
    // dialect 3, which Firebird 3 takes; the program's statements mean the same in both.
    if (!engine.Own.empty()) {
        SQLDialect = std::max(SQLDialect, InfoNumber(isc_info_db_sql_dialect));
    }
    attachment_->SQLDialect = SQLDialect;
}

void Database::Close() {
    // What is still active here could not be committed; it cannot outlive the attachment.
    attachment_->EndTransactionsAndStatements();
    attachment_->Handle.Close();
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
    const ClientLibrary& library = attachment_->Library();
    FB_API_HANDLE handle = attachment_->Handle.Value();
    library.database_info(status, &handle, sizeof items, items, sizeof reply, reply);
    library.Check(status);
    // The item, a two-byte length, a count of texts, then each with a length byte.
    if (reply[0] != isc_info_firebird_version) {
        return {};
    }
    const auto length = static_cast<unsigned char>(reply[4]);
    return std::string(reply + 5, std::min<std::size_t>(length, sizeof reply - 5));
}

int Database::InfoNumber(char item) const {
    const ClientLibrary& library = attachment_->Library();
    char answer[16] = {};
    ISC_STATUS_ARRAY status{};
    FB_API_HANDLE handle = attachment_->Handle.Value();
    library.database_info(status, &handle, 1, &item, sizeof answer, answer);
    library.Check(status);
    std::int64_t value = 0;
    if (!ReadInfoNumber(answer, sizeof answer, item, value)) {
        throw EDatabaseError("The database did not answer an information request");
    }
    return static_cast<int>(value);
}

} // namespace kestrin::firebird
