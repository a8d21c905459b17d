/*
 * Joins what failed, the engine's temporary folder, the advice to give, and the engine's own text
 * on a line of its own.
 */
#include "engine/SortFailure.h"

#include "engine/Messages.h"
#include "firebird/ProcessSetup.h"

namespace kestrin {

std::string SortFailureText(const char* whatFailed, const std::string& engineText) {
    return whatFailed + firebird::EngineTemporaryFolder() + messages::kSortFailedAdvice + "\n" +
           engineText;
}

} // namespace kestrin
