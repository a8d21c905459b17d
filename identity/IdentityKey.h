#pragma once

#include <string>

namespace kestrin {

// One generated identity and the patient it stands for: the re-identification key.
struct IdentityKeyEntry {
    std::string GeneratedName;
    std::string GeneratedId;
    std::string OriginalName; // UTF-8, from the columns' character sets
    std::string OriginalId;
    long Rows = 0;
};

} // namespace kestrin
