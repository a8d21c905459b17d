/*
 * Finds the archive's database file in a folder. An exact "LogData.FB" is tried first; otherwise
 * every entry is scanned for a name equal to it after case folding. When several names match, the
 * smallest by byte comparison wins, so the result does not depend on directory order.
 */
#include "copydb/ArchiveDatabaseFile.h"

#include "support/FileSystem.h"
#include "support/UniqueDir.h"
#include "text/CaseFold.h"

#include <dirent.h>

namespace kestrin {

std::optional<std::string> FindDatabaseFile(const std::string& folder) {
    if (FileExists(folder + "LogData.FB")) {
        return std::string("LogData.FB");
    }
    UniqueDir dir(opendir(folder.c_str()));
    std::optional<std::string> found;
    // When `opendir` fails, the loop never runs and no file is found.
    while (dir != nullptr) {
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (FoldCase1252(name) == "LOGDATA.FB" && FileExists(folder + name) &&
            (!found || name < *found)) {
            found = name;
        }
    }
    return found;
}

} // namespace kestrin
