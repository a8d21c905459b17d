#pragma once

// What the archive's database holds that stops a run, told by the room that finds it.
namespace kestrin::messages {

inline constexpr const char* kDatabaseInUse = "The archived database is in use by another program:";
inline constexpr const char* kCloseTheProgram =
    "Please close the program that uses it and try again.";
inline constexpr const char* kExternalTables =
    "The archived database has tables kept in files outside it, which the database engine would "
    "read and write, so it cannot be anonymised safely.";
inline constexpr const char* kDropExternalTables =
    "Please make a copy of the archive without these tables (DROP TABLE in a copy of the "
    "database) and select that copy.";

} // namespace kestrin::messages
