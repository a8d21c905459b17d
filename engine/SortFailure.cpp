#include "engine/SortFailure.h"

#include "engine/Messages.h"

#include <cstdlib>

namespace kestrin {
namespace {

// Where the engine keeps what a sort does not hold in memory: its own rule, as no setting of
// ours names a folder.
std::string EngineTemporaryFolder() {
    for (const char* name : {"FIREBIRD_TMP", "TMP"}) {
        if (const char* folder = std::getenv(name); folder != nullptr && *folder != '\0') {
            return folder;
        }
    }
    return "/tmp";
}

} // namespace

std::string SortFailureText(const char* whatFailed, const std::string& engineText) {
    return whatFailed + EngineTemporaryFolder() + messages::kSortFailedAdvice + "\n" + engineText;
}

} // namespace kestrin
