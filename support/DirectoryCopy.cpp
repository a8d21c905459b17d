#include "support/FileSystem.h"

#include "support/UniqueDir.h"
#include "support/UniqueFd.h"
#include "support/WholeIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace kestrin {
namespace {

// The archive is walked through open folders, never by path again once listed: an entry that is
// swapped for a link meanwhile is not followed out of the archive, and what a folder's listing
// names is looked at (never opened) before it is copied.
struct TreeCopy {
    std::vector<CopyFailure> Failures;
    bool CloneWorks = true;          // until the file system says it cannot share blocks
    std::string Root;                // the real path of the source folder
    std::vector<std::string> OnPath; // real paths of the folders being copied, outermost first
    std::function<void()> AfterEachFile;
    CopyProgress Progress; // within each file

    void Copied(off_t done, off_t size) const {
        if (Progress) {
            Progress(done, size);
        }
    }

    void Fail(const std::string& source, int error) {
        Failures.push_back({source, std::strerror(error), error});
    }
    void Fail(const std::string& source, const char* reason) {
        Failures.push_back({source, reason, 0});
    }
};

// One side of a copy: an open folder, and a path for messages.
struct Place {
    int Folder;
    std::string Path; // ends in '/'
};

// The very file a path descriptor stands for, opened for reading through it.
int ReopenForReading(int path) {
    return OpenForReading(AT_FDCWD, ("/proc/self/fd/" + std::to_string(path)).c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Copies [from, to) of the source into the same place of the target, telling the progress after
// each piece; false with errno set, and ESTALE for a source that ended early (it shrank meanwhile).
bool CopyRange(int source, int target, off_t from, off_t to, off_t size, const TreeCopy& copy) {
    constexpr std::size_t kPiece = std::size_t{16} << 20;
    loff_t in = from;
    loff_t out = from;
    while (in < to) {
        const ssize_t n = copy_file_range(source, &in, target, &out,
                                          std::min(kPiece, static_cast<std::size_t>(to - in)), 0);
        if (n > 0) {
            copy.Copied(in, size);
            continue;
        }
        if (n == 0) {
            errno = ESTALE;
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            return false;
        }
        std::vector<char> buffer(1 << 20);
        while (in < to) {
            const ssize_t got =
                pread(source, buffer.data(),
                      std::min(buffer.size(), static_cast<std::size_t>(to - in)), in);
            if (got == 0) {
                errno = ESTALE;
                return false;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return false;
            }
            if (!PwriteWhole(target, buffer.data(), static_cast<std::size_t>(got), in)) {
                return false;
            }
            in += got;
            copy.Copied(in, size);
        }
    }
    return true;
}

// Fills the target from the source, the fastest way the kernel offers, holes kept as holes;
// false with errno set.
bool CopyContent(int from, int to, off_t size, TreeCopy& copy) {
    if (size > 0 && copy.CloneWorks) {
        if (ioctl(to, FICLONE, from) == 0) {
            return true;
        }
        copy.CloneWorks = false;
    }
    for (off_t at = 0; at < size;) {
        const off_t data = lseek(from, at, SEEK_DATA);
        if ((data < 0 && errno == ENXIO) || data >= size) {
            break; // a hole to the end
        }
        if (data < 0) {
            return false;
        }
        const off_t hole = lseek(from, data, SEEK_HOLE);
        const off_t until = hole <= data ? size : std::min(hole, size);
        if (!CopyRange(from, to, data, until, size, copy)) {
            return false;
        }
        at = until;
    }
    return ftruncate(to, size) == 0;
}

// Copies an opened source file to a new entry of the target folder; an existing entry is left
// untouched and is not a failure.
void CopyOpenedFile(int from, const std::string& source, const Place& target,
                    const std::string& name, TreeCopy& copy) {
    struct stat info {};
    if (fstat(from, &info) != 0) {
        copy.Fail(source, errno);
        return;
    }
    UniqueFd to(openat(target.Folder, name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to) {
        if (errno != EEXIST) {
            copy.Fail(source, errno);
        }
        return;
    }
    const timespec times[2] = {info.st_atim, info.st_mtim};
    int error = 0;
    struct stat after {};
    // Readable and writable by its owner (an archive from read-only media is to be anonymised
    // all the same), and never writable by others nor running as another user.
    if (!CopyContent(from, to.get(), info.st_size, copy) ||
        fchmod(to.get(), (info.st_mode & 0755) | S_IRUSR | S_IWUSR) != 0 ||
        futimens(to.get(), times) != 0 || fstat(from, &after) != 0) {
        error = errno;
    } else if (after.st_size != info.st_size || after.st_mtim.tv_sec != info.st_mtim.tv_sec ||
               after.st_mtim.tv_nsec != info.st_mtim.tv_nsec) {
        error = ESTALE;
    }
    if (to.Close() != 0 && error == 0) {
        error = errno;
    }
    if (error == ESTALE) {
        copy.Fail(source, "changed while the archive was copied");
    } else if (error != 0) {
        copy.Fail(source, error);
    }
    if (error != 0) {
        unlinkat(target.Folder, name.c_str(), 0); // a partial copy would pass for a whole one
    }
}

// A file of the listing, as looked at; only a regular file is opened, and only when what opens
// is still the file that was looked at.
void CopyFile(const Place& source, const std::string& name, const struct stat& seen,
              const Place& target, TreeCopy& copy) {
    const std::string path = source.Path + name;
    if (!S_ISREG(seen.st_mode)) {
        copy.Fail(path, "not a regular file");
        return;
    }
    // Taken as a path first: what stands there now is opened for reading only once it is known
    // to be the regular file looked at.
    const UniqueFd found(openat(source.Folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!found || fstat(found.get(), &opened) != 0) {
        copy.Fail(path, errno);
        return;
    }
    if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino || !S_ISREG(opened.st_mode)) {
        copy.Fail(path, "replaced while the archive was copied");
        return;
    }
    const UniqueFd from(ReopenForReading(found.get()));
    if (!from) {
        copy.Fail(path, errno);
        return;
    }
    CopyOpenedFile(from.get(), path, target, name, copy);
}

void CopyFolder(const Place& source, const Place& target, TreeCopy& copy);

// A folder of the listing (or one a link leads to), opened as the one it is: copied into a new
// folder of the target, given the source's mode but never writable by others.
void CopySubfolder(int opened, const std::string& path, mode_t mode, const Place& target,
                   const std::string& name, TreeCopy& copy) {
    if (mkdirat(target.Folder, name.c_str(), 0700) != 0 && errno != EEXIST) {
        copy.Fail(path, errno);
        return;
    }
    const UniqueFd made(
        openat(target.Folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made) {
        copy.Fail(path, errno);
        return;
    }
    CopyFolder({opened, path + "/"}, {made.get(), target.Path + name + "/"}, copy);
    fchmod(made.get(), (mode & 0755) | S_IRWXU); // a folder's mode is no reason to fail the copy
}

// A link is copied as its content when that lies in the archive and leads to no folder being
// copied: anything else would read outside the archive or copy it into itself without end. What
// it leads to is opened once, without opening a device, and judged by where that is.
void CopyLink(const Place& source, const std::string& name, const Place& target, TreeCopy& copy) {
    const std::string path = source.Path + name;
    const UniqueFd led(openat(source.Folder, name.c_str(), O_PATH | O_CLOEXEC));
    struct stat info {};
    if (!led || fstat(led.get(), &info) != 0) {
        copy.Fail(path, errno);
        return;
    }
    const std::string real = RealPathOf(led.get());
    if (real.empty() || !LiesInside(real, copy.Root)) {
        copy.Fail(path, "a link out of the archive folder");
    } else if (S_ISDIR(info.st_mode)) {
        if (std::find(copy.OnPath.begin(), copy.OnPath.end(), real) != copy.OnPath.end()) {
            copy.Fail(path, "a link back into the archive folder");
            return;
        }
        const UniqueFd folder(openat(led.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) {
            copy.Fail(path, errno);
            return;
        }
        copy.OnPath.push_back(real);
        CopySubfolder(folder.get(), path, info.st_mode, target, name, copy);
        copy.OnPath.pop_back();
    } else if (!S_ISREG(info.st_mode)) {
        copy.Fail(path, "not a regular file");
    } else {
        const UniqueFd from(ReopenForReading(led.get()));
        if (!from) {
            copy.Fail(path, errno);
            return;
        }
        CopyOpenedFile(from.get(), path, target, name, copy);
    }
}

// One entry of a folder being copied, looked at without following a link.
void CopyEntry(const Place& source, const std::string& name, const Place& target, TreeCopy& copy) {
    struct stat info {};
    if (fstatat(source.Folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        copy.Fail(source.Path + name, errno);
    } else if (S_ISLNK(info.st_mode)) {
        CopyLink(source, name, target, copy);
    } else if (S_ISDIR(info.st_mode)) {
        const UniqueFd folder(
            openat(source.Folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            copy.Fail(source.Path + name, errno);
            return;
        }
        copy.OnPath.push_back(copy.OnPath.back() + "/" + name);
        CopySubfolder(folder.get(), source.Path + name, info.st_mode, target, name, copy);
        copy.OnPath.pop_back();
    } else {
        CopyFile(source, name, info, target, copy);
        if (copy.AfterEachFile) {
            copy.AfterEachFile();
        }
    }
}

void CopyFolder(const Place& source, const Place& target, TreeCopy& copy) {
    // The listing reads its own descriptor, so the folder's stays for the entries.
    UniqueFd own(dup(source.Folder));
    UniqueDir listing(own ? fdopendir(own.get()) : nullptr);
    if (!listing) {
        copy.Fail(source.Path, errno);
        return;
    }
    (void)own.Release(); // the listing closes it
    errno = 0;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            CopyEntry(source, name, target, copy);
        }
        errno = 0;
    }
    if (errno != 0) {
        copy.Fail(source.Path, errno);
    }
}

// Both folders opened; none when the source is missing, which copies nothing.
struct OpenFolders {
    UniqueFd Source;
    UniqueFd Target;
};

// Creates the folder and every missing one above it, parents first, private to the user until
// the copy is done; failures show up when it is opened.
void CreateFolderPath(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    mkdir(folder.c_str(), 0700);
}

std::optional<OpenFolders> OpenBoth(const std::string& source, const std::string& destination,
                                    TreeCopy& copy) {
    CreateFolderPath(ExcludeTrailingDelimiter(destination));
    OpenFolders folders;
    folders.Source = UniqueFd(open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folders.Source) {
        // A missing source copies nothing; one that cannot be read loses what it holds.
        if (errno != ENOENT) {
            copy.Fail(source, errno);
        }
        return std::nullopt;
    }
    folders.Target =
        UniqueFd(open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folders.Target) {
        copy.Fail(source, errno);
        return std::nullopt;
    }
    copy.Root = RealPathOf(folders.Source.get());
    if (copy.Root.empty()) {
        copy.Root = ExcludeTrailingDelimiter(source);
    }
    copy.OnPath.push_back(copy.Root);
    return folders;
}

} // namespace

std::vector<CopyFailure> CopyDirectoryTree(const std::string& source,
                                           const std::string& destination,
                                           std::function<void()> afterEachFile) {
    TreeCopy copy;
    copy.AfterEachFile = std::move(afterEachFile);
    if (const std::optional<OpenFolders> folders = OpenBoth(source, destination, copy)) {
        CopyFolder({folders->Source.get(), IncludeTrailingDelimiter(source)},
                   {folders->Target.get(), IncludeTrailingDelimiter(destination)}, copy);
    }
    return std::move(copy.Failures);
}

std::vector<CopyFailure> CopyDirectoryEntry(const std::string& source,
                                            const std::string& destination, const std::string& name,
                                            CopyProgress progress) {
    TreeCopy copy;
    copy.Progress = std::move(progress);
    if (const std::optional<OpenFolders> folders = OpenBoth(source, destination, copy)) {
        CopyEntry({folders->Source.get(), IncludeTrailingDelimiter(source)}, name,
                  {folders->Target.get(), IncludeTrailingDelimiter(destination)}, copy);
    }
    return std::move(copy.Failures);
}

} // namespace kestrin
