#include "firebird/DatabaseError.h"

#include <ibase.h>

namespace kestrin::firebird {

bool EDatabaseError::SortFailed() const {
    return engineCode_ == isc_sort_err;
}

bool EDatabaseError::CharacterSetMissing() const {
    return engineCode_ == isc_charset_not_installed || engineCode_ == isc_charset_not_found ||
           engineCode_ == isc_collation_not_installed || engineCode_ == isc_collation_not_found;
}

} // namespace kestrin::firebird
