/*
 * Decides whether a failure came from a full disk, for database and file errors alike, and words
 * the line naming that disk by the folder the copy lies in.
 */
#include "engine/DiskFull.h"

#include "engine/CopyFolders.h"
#include "engine/Messages.h"
#include "firebird/DatabaseError.h"
#include "testdata/TestDataFile.h"
#include "text/ShownText.h"

#include <cerrno>

namespace kestrin {

bool IsDiskFullError(int systemError) {
    // ENOSPC is a device with no space left; EDQUOT is an exhausted disk quota.
    return systemError == ENOSPC || systemError == EDQUOT;
}

bool IsDiskFull(const std::exception& error) {
    // Any other exception type counts as not full.
    if (const auto* database = dynamic_cast<const firebird::EDatabaseError*>(&error)) {
        return database->DiskFull();
    }
    if (const auto* file = dynamic_cast<const EInOutError*>(&error)) {
        return IsDiskFullError(file->SystemError());
    }
    return false;
}

std::string DiskFullLine(const std::string& copyFolder) {
    return messages::kDiskFull + ShownName(ParentOf(copyFolder)) + ".";
}

} // namespace kestrin
