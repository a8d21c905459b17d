/*
 * Reads an environment variable, falling back to the given value when it is unset or set to an
 * empty string.
 */
#include "support/Environment.h"

#include <cstdlib>

namespace kestrin {

std::string EnvironmentOr(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : otherwise;
}

} // namespace kestrin
