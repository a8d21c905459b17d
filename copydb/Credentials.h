#pragma once

#include <string>
#include <vector>

namespace kestrin {

// The user name and password every archive's database answers to.
inline constexpr const char* kDatabaseUser = "Wexlan";
inline constexpr const char* kDatabasePassword = "Gravlex";

inline std::vector<std::string> DatabaseParams() {
    return {std::string("isc_dpb_user_name=") + kDatabaseUser,
            std::string("isc_dpb_password=") + kDatabasePassword};
}

// The embedded engine takes a user's name without a password; only the owner, or the
// administrator when the owner is not known, may change a database's modes or rebuild it. Their
// attachments never fire the database's own triggers, which may write anywhere.
inline std::string OwnerName(const std::string& owner) {
    return owner.empty() ? "SYSDBA" : owner;
}

inline std::vector<std::string> OwnerParams(const std::string& owner) {
    return {"isc_dpb_user_name=" + OwnerName(owner),
            std::string("isc_dpb_password=") + kDatabasePassword, "isc_dpb_no_db_triggers=1"};
}

} // namespace kestrin
