/*
 * Tells what kind of failure a database error is by looking for particular codes among the engine
 * codes and the system errno values it was built with. An error built without codes answers false
 * to every question.
 */
#include "firebird/DatabaseError.h"

#include <ibase.h>

#include <algorithm>
#include <cerrno>

namespace kestrin::firebird {

bool EDatabaseError::SortFailed() const {
    return std::find(engineCodes_.begin(), engineCodes_.end(), isc_sort_err) != engineCodes_.end();
}

bool EDatabaseError::CharacterSetMissing() const {
    return std::any_of(engineCodes_.begin(), engineCodes_.end(), [](long code) {
        return code == isc_charset_not_installed || code == isc_charset_not_found ||
               code == isc_collation_not_installed || code == isc_collation_not_found;
    });
}

bool EDatabaseError::DiskFull() const {
    // EDQUOT counts as well, so a full user quota reads as a full disk.
    return std::any_of(systemErrors_.begin(), systemErrors_.end(),
                       [](long error) { return error == ENOSPC || error == EDQUOT; });
}

bool EDatabaseError::FileNotOpened() const {
    return std::find(engineCodes_.begin(), engineCodes_.end(), isc_io_error) != engineCodes_.end();
}

} // namespace kestrin::firebird
