/*
 * Reads an earlier run's key file and checks it against the new key's place and against the
 * archive. KeyRefused from reading or checking is thrown again with the earlier key's path in
 * front.
 */
#include "cli/EarlierKey.h"

#include "identity/GeneratedFormsInArchive.h"
#include "support/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kestrin {
namespace {

// A key of a million patients is some 60 MB; a file far larger is something else.
constexpr off_t kLargestKey = off_t{1} << 30;

std::string ReadKeyText(const std::string& path) {
    const auto refuse = [&](const std::string& reason) {
        return KeyRefused("the earlier key " + path + " cannot be read: " + reason);
    };
    // Not blocking on a pipe; only read.
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    // errno here comes from whichever of open and fstat failed.
    if (!fd || fstat(fd.get(), &info) != 0) {
        throw refuse(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw refuse("it is not a regular file");
    }
    if (info.st_size > kLargestKey) {
        throw refuse("it is far larger than a key");
    }
    // The size is taken from fstat. Reading stops when the string is full or at end of file, and
    // the resize drops what a file that shrank meanwhile no longer holds.
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = read(fd.get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw refuse(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return text;
}

} // namespace

std::shared_ptr<const EarlierIdentities> ReadEarlierKey(const std::string& earlierKey,
                                                        const KeyFilePlace& newKey) {
    struct stat earlier {};
    // Compares device and inode, so a hard link to the new key is refused too. When stat fails,
    // this test is skipped and ReadKeyText reports the error.
    if (stat(earlierKey.c_str(), &earlier) == 0 && newKey.Holds(earlier)) {
        throw KeyRefused(
            "the new key must be another file than the earlier key, which is only read");
    }
    const std::string text = ReadKeyText(earlierKey);
    try {
        return std::make_shared<const EarlierIdentities>(EarlierIdentities::FromKeyText(text));
    } catch (const KeyRefused& refused) {
        throw KeyRefused("the earlier key " + earlierKey + ", " + refused.what());
    }
}

void CheckEarlierKeyAgainstArchive(const EarlierIdentities& earlier, const std::string& earlierKey,
                                   const std::string& archiveFolder,
                                   const std::string& serverLibrary) {
    // Read errors from the archive are outside the try and pass through without the key's path.
    const std::vector<StoredPatient> stored =
        ReadPatientsWithGeneratedForms(archiveFolder, serverLibrary);
    try {
        earlier.CheckAgainst(stored);
    } catch (const KeyRefused& refused) {
        throw KeyRefused("the earlier key " + earlierKey + ", " + refused.what());
    }
}

} // namespace kestrin
