/*
 * Loops pread and pwrite until the whole range is done, retrying on EINTR and carrying on after a
 * short transfer from the advanced offset.
 */
#include "support/WholeIo.h"

#include <unistd.h>

#include <cerrno>

namespace kestrin {

std::size_t PreadWhole(int file, void* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(file, static_cast<char*>(data) + done, size - done,
                                offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A zero read is the file's end, so errno is set to 0 to tell it apart from an error;
            // callers check errno for this.
            errno = n == 0 ? 0 : errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool PwriteWhole(int file, const void* data, std::size_t size, off_t offset) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(file, static_cast<const char*>(data) + done, size - done,
                                 offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of zero bytes sets no errno, so ENOSPC is given as the reason.
            errno = n == 0 ? ENOSPC : errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace kestrin
