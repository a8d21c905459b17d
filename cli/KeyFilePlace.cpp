/*
 * Fixes the place of the new key file. Its folder is opened once as an O_PATH descriptor. The
 * existence test, the identity test and the write all resolve the name through that descriptor,
 * not through the path. The folder's real path is kept for comparing with the archive.
 */
#include "cli/KeyFilePlace.h"

#include "engine/CopyFolders.h"
#include "support/FileSystem.h"
#include "support/NewFile.h"
#include "text/ShownText.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestrin {

KeyFilePlace::KeyFilePlace(const std::string& keyFile) : path_(keyFile) {
    const std::size_t slash = keyFile.rfind('/');
    // For "key.csv" the folder is ".", for "/key.csv" it is "/", and for "out/key.csv" it is
    // "out".
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : keyFile.substr(0, slash);
    name_ = slash == std::string::npos ? keyFile : keyFile.substr(slash + 1);
    folder_ = UniqueFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder_) {
        const std::string real = RealPathOf(folder_.get());
        // Stays empty when the folder cannot be opened or resolved, which Refusal reports as a
        // folder that does not exist.
        realFolder_ = real.empty() ? real : IncludeTrailingDelimiter(real);
    }
}

std::string KeyFilePlace::Refusal(const std::string& archiveFolder) const {
    // A path ending in '/' gives an empty name.
    if (name_.empty() || name_ == "." || name_ == "..") {
        return "the key file " + ShownName(path_) + " names a folder, not a file";
    }
    if (realFolder_.empty()) {
        return "the folder of the key file " + ShownName(path_) + " does not exist";
    }
    struct stat info {};
    // Not following links, so even a dangling symbolic link counts as an existing file.
    if (fstatat(folder_.get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return "the key file " + ShownName(path_) + " already exists";
    }
    const std::string archive = RealPath(archiveFolder);
    if (archive.empty()) {
        return {}; // the run tells what is wrong with the archive folder
    }
    // The copy folder is the archive path with kCopyFolderMark appended, so any folder whose path
    // starts with that is refused.
    if (LiesInside(realFolder_, archive) ||
        realFolder_.starts_with(ExcludeTrailingDelimiter(archive) + kCopyFolderMark)) {
        return "the key file must not lie in the archive folder or in its anonymised copy";
    }
    return {};
}

bool KeyFilePlace::Holds(const struct stat& file) const {
    struct stat info {};
    // Follows links, unlike Refusal, so it compares the file the name finally leads to.
    return folder_ && fstatat(folder_.get(), name_.c_str(), &info, 0) == 0 &&
           info.st_dev == file.st_dev && info.st_ino == file.st_ino;
}

std::string KeyFilePlace::Write(std::string_view text) const {
    return WriteNewFileAt(folder_.get(), name_, text, 0600);
}

} // namespace kestrin
