/*
 * Creates a database file through the engine's client library and detaches from it at once, which
 * leaves an empty file with the page size, dialect and default character set asked for.
 */
#include "firebird/CreateDatabase.h"

#include "firebird/ClientLibrary.h"
#include "firebird/DatabaseError.h"
#include "firebird/EngineLibrary.h"
#include "firebird/ParameterBlock.h"

namespace kestrin::firebird {

void CreateDatabase(const std::string& libraryName, const std::string& path,
                    const std::string& user, const std::string& password,
                    const std::string& characterSet, int pageSize, int dialect,
                    const Engine& engine) {
    const ClientLibrary& library = LoadEngine(libraryName, engine, path, user, password);
    // The user, password, page size, dialect and default character set go into the parameter block
    // first; the engine's embedded configuration follows them.
    const std::string block = ParameterBlock({static_cast<char>(isc_dpb_version1)})
                                  .Text(isc_dpb_user_name, user)
                                  .Text(isc_dpb_password, password)
                                  .Number(isc_dpb_page_size, static_cast<std::uint32_t>(pageSize))
                                  .Number(isc_dpb_sql_dialect, static_cast<std::uint32_t>(dialect))
                                  .Text(isc_dpb_set_db_charset, characterSet)
                                  .EmbeddedUtf8(isc_dpb_config, isc_dpb_utf8_filename, engine)
                                  .Bytes();
    ISC_STATUS_ARRAY status{};
    isc_db_handle database = 0;
    // The zero after the status is the path's length, which tells the engine to read the path as a
    // null-terminated string; the last zero is the database type.
    library.create_database(status, 0, path.c_str(), &database, static_cast<short>(block.size()),
                            block.data(), 0);
    // Check throws on failure, so a failed create never reaches the detach.
    library.Check(status);
    // Detaching right away closes the new file, and nothing more is written into it here.
    library.detach_database(status, &database);
    library.Check(status);
}

} // namespace kestrin::firebird
