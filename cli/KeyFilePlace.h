#pragma once

#include "support/UniqueFd.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace kestrin {

// Where a new key file goes, resolved once: the folder its path leads to, opened as the system
// resolves it (links and ".." included), and the file's name in that folder. The key is judged
// by that folder's real place and created in it, so no spelling of the path lands it elsewhere.
class KeyFilePlace {
public:
    explicit KeyFilePlace(const std::string& keyFile);

    // Why the key cannot go there: its folder is missing, the path names a folder, the file
    // exists, or the folder lies in the archive folder or where its copy goes. Empty when it can.
    std::string Refusal(const std::string& archiveFolder) const;
    // True when the file at the place is this one (following a link).
    bool Holds(const struct stat& file) const;
    // Writes the key as a new file of mode 0600, never replacing one: empty, or the reason.
    std::string Write(std::string_view text) const;
    const std::string& Path() const { return path_; }

private:
    std::string path_; // as given, for messages
    UniqueFd folder_;
    std::string name_;
    std::string realFolder_; // ends in '/'; empty when the folder could not be opened
};

} // namespace kestrin
