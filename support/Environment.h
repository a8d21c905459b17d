#pragma once

#include <string>

namespace kestrin {

// The environment variable's value, or otherwise where it is unset or empty (as the engine and
// the system's tools take an empty one).
std::string EnvironmentOr(const char* name, const std::string& otherwise);

} // namespace kestrin
