/*
 * Writes a new file in one go and puts it on disk. O_EXCL refuses an existing name and O_NOFOLLOW
 * a final link; the text is then written whole, synced and closed, and any failure after creation
 * removes the file and returns the reason.
 */
#include "support/NewFile.h"

#include "support/UniqueFd.h"
#include "support/WholeIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrin {

std::string WriteNewFile(const std::string& path, std::string_view text, mode_t mode) {
    return WriteNewFileAt(AT_FDCWD, path, text, mode);
}

std::string WriteNewFileAt(int folder, const std::string& path, std::string_view text,
                           mode_t mode) {
    UniqueFd file(
        openat(folder, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) {
        return std::strerror(errno);
    }
    if (!PwriteWhole(file.get(), text.data(), text.size(), 0) || fsync(file.get()) != 0 ||
        file.Close() != 0) {
        // errno is saved before unlinkat, which could overwrite it.
        const std::string reason = std::strerror(errno);
        unlinkat(folder, path.c_str(), 0); // half a file would pass for a whole one
        return reason;
    }
    return {};
}

} // namespace kestrin
