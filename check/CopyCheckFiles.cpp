#include "check/ContentCheck.h"
#include "check/CopyCheckParts.h"
#include "check/OriginalIdentities.h"
#include "check/StreamSearch.h"
#include "support/FileSystem.h"
#include "support/UniqueFd.h"
#include "text/CaseFold.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kestrin {
namespace {

// The patient block of a test data file as the check reads it, on its own account: each field
// the rewrite must set or clear, by file offset and length.
struct BlockField {
    const char* Name;
    off_t Offset;
    std::size_t Length;
    const char* Generated; // the generated identity's letters, or none: the field must be zero
};
constexpr std::array<BlockField, 5> kBlockFields = {{
    {"name", 51, 20, "Patient"},
    {"forename", 71, 20, nullptr},
    {"ID", 111, 12, "ID"},
    {"bytes 123 to 126", 123, 4, nullptr},
    {"mother's name", 128, 15, nullptr},
}};
constexpr std::size_t kBlockEnd = 143;

// Zero, or the generated identity followed by zeros.
bool FieldAsRewritten(std::string_view field, const char* generated) {
    const std::size_t end = std::min(field.find('\0'), field.size());
    const std::string_view text = field.substr(0, end);
    const bool zeros = field.find_first_not_of('\0', end) == std::string_view::npos;
    if (text.empty() || !zeros) {
        return text.empty() && zeros;
    }
    const std::string_view prefix = generated != nullptr ? generated : "";
    return !prefix.empty() && text.size() > prefix.size() && text.starts_with(prefix) &&
           std::all_of(text.begin() + static_cast<long>(prefix.size()), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool HasTestDataExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && FoldCase1252(name.substr(dot)).starts_with(".VEK");
}

bool IsOwnName(const std::string& name) {
    const std::string folded = FoldCase1252(name);
    return folded == "DTAFILES" || folded == "ABRFILES" || folded == "DPGFILES";
}

// One of the walks that share the copy: each walks every folder and checks its share of each
// folder's files (every parts-th entry); the first also checks the names, links and folders.
class CopyWalk {
public:
    CopyWalk(const OriginalIdentities& originals, CopyCheckResult& result, WalkShare share,
             std::stop_token stop)
        : originals_(originals), result_(result), content_(originals, result), share_(share),
          stop_(std::move(stop)) {}

    // At the root, leftOut are the names of the database and what comes and goes beside it.
    void Folder(int folder, const std::string& relative, const std::vector<std::string>& leftOut) {
        UniqueFd own(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR* dir = own ? fdopendir(own.get()) : nullptr;
        if (dir == nullptr) {
            Unchecked(relative.empty() ? "the copy folder" : relative, "cannot be listed");
            return;
        }
        const int fd = own.Release();
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, closedir);
        for (std::size_t index = 0; !stop_.stop_requested();) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (entry == nullptr) {
                if (errno != 0) {
                    Unchecked(relative.empty() ? "the copy folder" : relative, "listing failed");
                }
                return;
            }
            const std::string name = entry->d_name;
            if (name == "." || name == ".." ||
                std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) {
                continue;
            }
            if (First() && !(relative.empty() && IsOwnName(name)) &&
                HoldsHit(name, TextRules(originals_))) {
                result_.Names.Add(relative + name);
            }
            const bool mine = index++ % share_.Parts == share_.Part;
            // Another walk's file is passed over without a look; folders are walked by all.
            if (mine || entry->d_type != DT_REG) {
                Entry(fd, name, relative + name, mine);
            }
        }
    }

private:
    bool First() const { return share_.Part == 0; }

    // Every walk meets the problems of the folders; the first tells them.
    void Unchecked(const std::string& path, const std::string& why) {
        if (First()) {
            NotChecked(path, why);
        }
    }
    void NotChecked(const std::string& path, const std::string& why) {
        result_.Unchecked.Add(path, why + ": " + std::strerror(errno));
    }

    void Entry(int folder, const std::string& name, const std::string& path, bool mine) {
        struct stat info {};
        if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            Unchecked(path, "cannot be looked at");
        } else if (S_ISDIR(info.st_mode)) {
            const UniqueFd child(
                openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) {
                Unchecked(path, "cannot be opened");
            } else {
                Folder(child.get(), path + "/", {});
            }
        } else if (!mine) {
            return; // another walk's
        } else if (S_ISREG(info.st_mode)) {
            const UniqueFd file(
                OpenForReading(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!file) {
                NotChecked(path, "cannot be read");
            } else {
                File(file.get(), static_cast<std::size_t>(info.st_size), name, path);
            }
        } else if (S_ISLNK(info.st_mode)) {
            std::array<char, 4096> target{};
            const ssize_t length = readlinkat(folder, name.c_str(), target.data(), target.size());
            if (length < 0) {
                NotChecked(path, "link cannot be read");
            } else if (HoldsHit(std::string_view(target.data(), static_cast<std::size_t>(length)),
                                TextRules(originals_))) {
                result_.Names.Add(path, "where the link points");
            }
        } else {
            result_.Unchecked.Add(path, "neither file nor folder");
        }
    }

    // The values of the patients whose rows name this file, looked up as its name is stored and
    // as UTF-8; false when no row names it.
    bool ValuesOf(const std::string& path, std::vector<std::uint32_t>& values) const {
        if (originals_.ValuesOfFile(FoldCase1252(path), values)) {
            return true;
        }
        const std::optional<std::string> stored = Utf8To1252(path);
        return stored && originals_.ValuesOfFile(FoldCase1252(*stored), values);
    }

    void File(int file, std::size_t size, const std::string& name, const std::string& path) {
        const bool named = ValuesOf(path, own_);
        const bool testData = named || HasTestDataExtension(name);
        const bool blockReported = testData && !BlockAsRewritten(file, path);
        // A block already reported holds the values the file's content would show again.
        if (content_.CheckFile(file, size, path, testData, named ? &own_ : nullptr) &&
            !blockReported) {
            result_.Files.Add(path);
        }
    }

    // False, and the file reported, when an identity field is not as the rewrite leaves it.
    bool BlockAsRewritten(int file, const std::string& path) {
        std::array<char, kBlockEnd> block{};
        const ssize_t n = pread(file, block.data(), block.size(), 0);
        if (n < 0) {
            NotChecked(path, "cannot be read");
            return true;
        }
        const std::string_view read(block.data(), static_cast<std::size_t>(n));
        std::string fields;
        for (const BlockField& field : kBlockFields) {
            if (static_cast<std::size_t>(field.Offset) >= read.size()) {
                break;
            }
            const std::string_view bytes =
                read.substr(static_cast<std::size_t>(field.Offset), field.Length);
            if (!FieldAsRewritten(bytes, field.Generated)) {
                fields += (fields.empty() ? "" : ", ") + std::string(field.Name);
            }
        }
        if (!fields.empty()) {
            result_.TestDataFiles.Add(path, fields);
        }
        return fields.empty();
    }

    const OriginalIdentities& originals_;
    CopyCheckResult& result_;
    ContentCheck content_;
    WalkShare share_;
    std::stop_token stop_;
    std::vector<std::uint32_t> own_; // the values of the file being checked
};

} // namespace

void CheckCopyFiles(const std::string& copyFolder, const std::string& databaseName,
                    const std::vector<std::string>& busyNames, const OriginalIdentities& originals,
                    CopyCheckResult& result, WalkShare share, std::stop_token stop) {
    CopyWalk walk(originals, result, share, std::move(stop));
    const UniqueFd root(open(copyFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) {
        if (share.Part == 0) {
            result.Unchecked.Add(copyFolder,
                                 std::string("cannot be opened: ") + std::strerror(errno));
        }
        return;
    }
    std::vector<std::string> leftOut = busyNames;
    leftOut.push_back(databaseName);
    walk.Folder(root.get(), "", leftOut);
}

} // namespace kestrin
