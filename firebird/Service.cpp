/*
 * Attaches to the engine's service manager and runs actions on it to their end. The constructor
 * sends a parameter block with the user, the password and the engine's UTF-8 file-name setting.
 * Run starts an action block the caller built, then reads the action's output one line at a time
 * until an empty line comes back. Each status goes through library.Check before the next call.
 */
#include "firebird/Service.h"

#include "firebird/DatabaseError.h"
#include "firebird/ParameterBlock.h"

namespace kestrin::firebird {

Service::Service(const ClientLibrary& library, const Engine& engine, const std::string& user,
                 const std::string& password) {
    const std::string block = ParameterBlock({static_cast<char>(isc_spb_version),
                                              static_cast<char>(isc_spb_current_version)})
                                  .Text(isc_spb_user_name, user)
                                  .Text(isc_spb_password, password)
                                  .EmbeddedUtf8(isc_spb_config, isc_spb_utf8_filename, engine)
                                  .Bytes();
    ISC_STATUS_ARRAY status{};
    library.service_attach(status, 0, "service_mgr", handle_.Receive(library),
                           static_cast<unsigned short>(block.size()), block.data());
    library.Check(status);
}

void Service::Run(const std::string& action) {
    const ClientLibrary& library = handle_.Library();
    ISC_STATUS_ARRAY status{};
    library.service_start(status, handle_.Address(), nullptr,
                          static_cast<unsigned short>(action.size()), action.data());
    library.Check(status);
    const char items[] = {isc_info_svc_line};
    char output[8192];
    // Each answer is the line tag, then a two-byte length with the low byte first, then the text.
    // The text is not kept, and a length of 0 ends the wait. For example, bytes 0x2A 0x01 give 42
    // + 256 = 298.
    for (;;) {
        library.service_query(status, handle_.Address(), nullptr, 0, nullptr, sizeof items, items,
                              sizeof output, output);
        library.Check(status);
        if (output[0] != isc_info_svc_line) {
            throw EDatabaseError("Unexpected answer from the database service");
        }
        const int length =
            static_cast<unsigned char>(output[1]) | (static_cast<unsigned char>(output[2]) << 8);
        if (length == 0) {
            return;
        }
    }
}

} // namespace kestrin::firebird
