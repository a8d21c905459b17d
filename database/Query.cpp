/*
 * Runs one SQL statement through the client library's DSQL calls. SetSQL keeps the text, and
 * Prepare allocates a statement handle that the attachment tracks. Prepare then prepares the text
 * in the query's transaction, sizes the output and input descriptor areas, maps upper-case column
 * names to indexes and reads the statement type. ExecQuery executes the statement; for a selection
 * it tags the cursor with the transaction's current Run, so the cursor counts as open only while
 * that run of the transaction lasts. Field reads its values from this query by index, through
 * StatementFor.
 */
#include "database/Query.h"

#include "database/Attachment.h"
#include "database/Database.h"
#include "database/QueryStatement.h"
#include "database/Transaction.h"
#include "firebird/ClientLibrary.h"
#include "firebird/DatabaseError.h"
#include "firebird/ParameterBlock.h"

#include <string_view>

namespace kestrin::firebird {
namespace {

// Column names are ASCII identifiers; the process locale must not change how they compare.
std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII a to z change, so "Name" and "NAME" give the same key and any other byte
        // stays as it is.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

} // namespace

Query::Query(Database& database, Transaction& transaction)
    : attachment_(database.attachment_), transaction_(transaction.state_) {}

Query::~Query() = default;

void Query::SetSQL(std::string text) {
    // The same text is kept only while its handle is still alive; after the database closed, even
    // an unchanged text is dropped so that it is prepared afresh.
    if (text == text_ && Prepared()) {
        return;
    }
    Drop();
    text_ = std::move(text);
}

bool Query::Prepared() const {
    // Closing the database drops the statement's handle under it.
    return statement_ && statement_->handle;
}

bool Query::CursorOpen() const {
    // StartTransaction increments Run, so a cursor opened in run 3 reads as closed once the
    // transaction has been started again as run 4, even though cursorRun_ is still set.
    return cursorRun_ && *cursorRun_ == transaction_->Run && transaction_->Handle && Prepared();
}

void Query::Drop() noexcept {
    statement_.reset();
    cursorRun_.reset();
    // With eof_ set, Eof reads true until a new selection fetches a row.
    eof_ = true;
}

void Query::Prepare() {
    if (Prepared()) {
        return;
    }
    // Clears a statement whose handle went with a closed database, together with any cursor tag.
    Drop();
    const ClientLibrary& library = attachment_->Library();
    auto statement = std::make_shared<Statement>();
    // The aliasing pointer shares ownership with the whole Statement but points at its handle, so
    // the attachment reaches the handle while the Statement stays alive.
    attachment_->Track(std::shared_ptr<StatementHandle>(statement, &statement->handle));
    ISC_STATUS_ARRAY status{};
    library.dsql_allocate_statement(status, attachment_->Handle.Address(),
                                    statement->handle.Receive(library));
    library.Check(status);
    // statement_ is set only after the allocation succeeded; from here on, any failure goes
    // through the catch below.
    statement_ = std::move(statement);
    Statement& s = *statement_;
    try {
        library.dsql_prepare(
            status, transaction_->Handle.Address(), s.handle.Address(), 0, text_.c_str(),
            static_cast<unsigned short>(dialect_.value_or(attachment_->SQLDialect)), s.out.get());
        library.Check(status);
        // More columns than the area has slots: the area is resized and described again. For
        // example, 5 columns in a 1-slot area means resizing to 5 and a second describe.
        if (s.out.Count() > s.out.get()->sqln) {
            s.out.Resize(static_cast<short>(s.out.Count()));
            library.dsql_describe(status, s.handle.Address(), SQLDA_VERSION1, s.out.get());
            library.Check(status);
        }
        s.out.AllocateBuffers();
        for (int i = 0; i < s.out.Count(); ++i) {
            const XSQLVAR& var = s.out.Var(i);
            // emplace keeps the first index for a repeated name, so with two columns aliased ID,
            // FieldByName("id") gives the earlier one.
            s.columns.emplace(AsciiUpper(std::string_view(
                                  var.aliasname, static_cast<std::size_t>(var.aliasname_length))),
                              i);
        }
        library.dsql_describe_bind(status, s.handle.Address(), SQLDA_VERSION1, s.in.get());
        library.Check(status);
        // The same resize-and-describe-again as for the output area, here for the parameters.
        if (s.in.Count() > s.in.get()->sqln) {
            s.in.Resize(static_cast<short>(s.in.Count()));
            library.dsql_describe_bind(status, s.handle.Address(), SQLDA_VERSION1, s.in.get());
            library.Check(status);
        }
        s.in.AllocateBuffers();
        for (int i = 0; i < s.in.Count(); ++i) {
            // Every parameter starts as null, so one never set is sent as null.
            s.in.SetNull(i);
        }
        const char item = isc_info_sql_stmt_type;
        char info[16] = {};
        library.dsql_sql_info(status, s.handle.Address(), 1, &item, sizeof info, info);
        library.Check(status);
        // When the reply holds no type, s.type stays 0, which matches neither selection kind, so
        // ExecQuery opens no cursor for it.
        if (std::int64_t type = 0; ReadInfoNumber(info, sizeof info, item, type)) {
            s.type = static_cast<int>(type);
        }
    } catch (...) {
        // Without the Drop, a half-prepared statement would count as prepared, because its handle
        // was already allocated.
        Drop();
        throw;
    }
}

void Query::ExecQuery() {
    Prepare();
    if (!transaction_->Handle) {
        throw EDatabaseError("Transaction is not active");
    }
    // Ends a cursor still open from the last execution; Close frees the cursor only when
    // CursorOpen holds.
    Close();
    const ClientLibrary& library = attachment_->Library();
    Statement& s = *statement_;
    ISC_STATUS_ARRAY status{};
    library.dsql_execute(status, transaction_->Handle.Address(), s.handle.Address(), SQLDA_VERSION1,
                         s.in.Count() > 0 ? s.in.get() : nullptr);
    library.Check(status);
    if (s.type == isc_info_sql_stmt_select || s.type == isc_info_sql_stmt_select_for_upd) {
        // The cursor is tagged with the current run before the first fetch, since Next fetches
        // only while CursorOpen holds.
        cursorRun_ = transaction_->Run;
        eof_ = false;
        Next();
    }
}

void Query::Next() {
    if (!CursorOpen() || eof_) {
        return;
    }
    const ClientLibrary& library = attachment_->Library();
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS result = library.dsql_fetch(status, statement_->handle.Address(),
                                                 SQLDA_VERSION1, statement_->out.get());
    // A result of 100 is taken as the end of the rows: eof_ is set and the status is not checked.
    if (result == 100) {
        eof_ = true;
        return;
    }
    library.Check(status);
}

void Query::Close() {
    // eof_ and the cursor tag are cleared even when the cursor already lapsed with its transaction
    // run. Only a live cursor is freed with DSQL_close, which leaves the statement prepared.
    eof_ = true;
    const bool open = CursorOpen();
    cursorRun_.reset();
    if (!open) {
        return;
    }
    const ClientLibrary& library = attachment_->Library();
    ISC_STATUS_ARRAY status{};
    library.dsql_free_statement(status, statement_->handle.Address(), DSQL_close);
    library.Check(status);
}

const Query::Statement& Query::StatementFor(int index) const {
    if (!Prepared()) {
        throw EDatabaseError("Statement is not prepared");
    }
    if (index < 0 || index >= statement_->out.Count()) {
        throw EDatabaseError("Field index " + std::to_string(index) + " out of range");
    }
    return *statement_;
}

int Query::FieldCount() const {
    return Prepared() ? statement_->out.Count() : 0;
}

Field Query::Fields(int index) const {
    // Called only for its checks, which throw on an unprepared statement or an index outside 0 to
    // FieldCount()-1.
    StatementFor(index);
    return Field(*this, index);
}

Field Query::FieldByName(std::string_view name) const {
    if (Prepared()) {
        // The lookup uses the same ASCII upper-casing as the map's keys, so names match without
        // regard to case.
        if (const auto found = statement_->columns.find(AsciiUpper(name));
            found != statement_->columns.end()) {
            return Field(*this, found->second);
        }
    }
    throw EDatabaseError("Field \"" + std::string(name) + "\" not found");
}

int Query::ParamCount() const {
    return Prepared() ? statement_->in.Count() : 0;
}

void Query::SetParam(int index, std::string_view bytes) {
    // Preparing first makes ParamCount known; when the statement is not yet prepared, this also
    // resets every parameter to null.
    Prepare();
    // The length is stored as a short, so a value of 40000 bytes is refused, while 32767 bytes
    // pass.
    if (index < 0 || index >= ParamCount() || bytes.size() > 32767) {
        throw EDatabaseError("Parameter " + std::to_string(index) + " out of range");
    }
    statement_->in.SetValue(index, SQL_TEXT, static_cast<short>(bytes.size()), bytes.data(),
                            bytes.size());
}

void Query::SetParam(int index, std::int64_t value) {
    Prepare();
    if (index < 0 || index >= ParamCount()) {
        throw EDatabaseError("Parameter " + std::to_string(index) + " out of range");
    }
    // Integers are always bound as 64-bit, whatever the parameter's declared type.
    statement_->in.SetValue(index, SQL_INT64, sizeof value, &value, sizeof value);
}

void Query::SetParamNull(int index) {
    Prepare();
    if (index < 0 || index >= ParamCount()) {
        throw EDatabaseError("Parameter " + std::to_string(index) + " out of range");
    }
    statement_->in.SetNull(index);
}

} // namespace kestrin::firebird
