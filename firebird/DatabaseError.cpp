#include "firebird/DatabaseError.h"

#include <ibase.h>

namespace kestrin::firebird {

bool EDatabaseError::SortFailed() const {
    return engineCode_ == isc_sort_err;
}

} // namespace kestrin::firebird
