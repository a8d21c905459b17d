#pragma once

#include "cli/KeyFilePlace.h"
#include "identity/EarlierIdentities.h"

#include <memory>
#include <string>

namespace kestrin {

// The key of an earlier run given back with --reuse-key, only read. Throws KeyRefused, whose text
// names the file and the line, when it cannot be given back or is the new key.
std::shared_ptr<const EarlierIdentities> ReadEarlierKey(const std::string& earlierKey,
                                                        const KeyFilePlace& newKey);

// Before anything is copied: throws KeyRefused when the archive holds an identity of the key for
// another patient, and std::runtime_error when the archive cannot be read to tell.
void CheckEarlierKeyAgainstArchive(const EarlierIdentities& earlier, const std::string& earlierKey,
                                   const std::string& archiveFolder,
                                   const std::string& serverLibrary);

} // namespace kestrin
