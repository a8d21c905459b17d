#pragma once

#include "database/ConnectionParams.h"

#include <string>

namespace kestrin {

// The user name and password every archive's database answers to.
inline constexpr const char* kDatabaseUser = "Wexlan";
inline constexpr const char* kDatabasePassword = "Gravlex";

inline firebird::ConnectionParams DatabaseParams() {
    return {.UserName = kDatabaseUser, .Password = kDatabasePassword};
}

// The embedded engine takes a user's name without a password; only the owner, or the
// administrator when the owner is not known, may change a database's modes or rebuild it. Their
// attachments never fire the database's own triggers, which may write anywhere.
inline std::string OwnerName(const std::string& owner) {
    return owner.empty() ? "SYSDBA" : owner;
}

inline firebird::ConnectionParams OwnerParams(const std::string& owner) {
    return {
        .UserName = OwnerName(owner), .Password = kDatabasePassword, .NoDatabaseTriggers = true};
}

} // namespace kestrin
