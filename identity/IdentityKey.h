#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

// A generated name and ID are these followed by the patient's number.
inline constexpr std::string_view kGeneratedNamePrefix = "Patient";
inline constexpr std::string_view kGeneratedIdPrefix = "ID";

inline std::string GeneratedNameOf(std::int32_t number) {
    return std::string(kGeneratedNamePrefix) + std::to_string(number);
}
inline std::string GeneratedIdOf(std::int32_t number) {
    return std::string(kGeneratedIdPrefix) + std::to_string(number);
}

// One generated identity and the patient it stands for: the re-identification key.
struct IdentityKeyEntry {
    std::string GeneratedName;
    std::string GeneratedId;
    std::string OriginalName; // UTF-8, from the columns' character sets
    std::string OriginalId;
    long Rows = 0;
};

} // namespace kestrin
