#pragma once

#include <string>

namespace kestrin {

// The failure's text for a sort the database engine could not do: what failed (a message ending
// before the folder), the engine's temporary folder, what to do about it, and the engine's text.
std::string SortFailureText(const char* whatFailed, const std::string& engineText);

} // namespace kestrin
