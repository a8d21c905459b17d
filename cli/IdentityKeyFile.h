#pragma once

#include "cli/KeyFilePlace.h"
#include "identity/PatientIdentity.h"

#include <string>
#include <vector>

namespace kestrin {

// Writes the re-identification key as CSV (RFC 4180, UTF-8) into a new file of mode 0600; an
// existing file is never replaced. A patient has one line however often the scan met it. Empty on
// success, else the reason.
std::string WriteIdentityKey(const KeyFilePlace& place,
                             const std::vector<IdentityKeyEntry>& entries);

} // namespace kestrin
