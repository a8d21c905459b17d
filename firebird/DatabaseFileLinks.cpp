/*
 * Reads a database file's raw pages, before any engine opens it, to find what would make the
 * engine reach other files: header flags, header items naming continuation, difference or shadowed
 * files, and records in the database's list of files. The header is first read at the smallest
 * page size to learn the real page size, then read again in full. The item layout is chosen by the
 * structure's major version. A file of unknown structure or an invalid page size gives no findings
 * and is left for the engine to reject. The list of files is scanned only when the header gave no
 * finding.
 */
#include "firebird/DatabaseFileLinks.h"

#include "firebird/DatabaseError.h"
#include "firebird/DatabaseStructure.h"
#include "support/UniqueFd.h"
#include "support/WholeIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrin::firebird {
namespace {

// The on-disk structures of Firebird 1.5 to 4 (versions 10 to 13), header page and data pages.
// The header's items begin where each version's fixed part ends, and Firebird 3 renumbered them.
struct HeaderLayout {
    std::size_t FirstItem;
    std::uint8_t ContinuationFile;
    std::uint8_t DifferenceFile;
};
// FirstItem is the byte where the items start; the other two fields are the item codes for
// continuation and difference files.
constexpr HeaderLayout kLayoutBefore12{96, 3, 12};
constexpr HeaderLayout kLayoutOf12{132, 2, 6};
constexpr HeaderLayout kLayoutOf13{128, 2, 6};
constexpr std::size_t kPageSizeOffset = 16;
constexpr std::size_t kFlagsOffset = 42;
constexpr std::uint16_t kActiveShadow = 0x1;
constexpr std::uint16_t kBackupMask = 0xC00; // physical backup state: 0 is normal
constexpr std::uint8_t kRootFileName = 1;    // in a shadow: the database it shadows
constexpr std::uint8_t kDataPage = 5;
constexpr std::size_t kDataRelationOffset = 20;
constexpr std::size_t kDataCountOffset = 22;
constexpr std::size_t kDataLinesOffset = 24;
constexpr std::uint16_t kFilesRelation =
    10; // RDB$FILES: shadows, continuation and difference files
constexpr std::size_t kSmallestPage = 1024;

std::uint16_t Word(const std::vector<unsigned char>& page, std::size_t offset) {
    // The bytes are read little-endian: 0x00 followed by 0x04 gives 0x0400, that is 1024.
    return static_cast<std::uint16_t>(page[offset] | (page[offset + 1] << 8));
}

void ReadPage(int fd, std::vector<unsigned char>& page, off_t offset, const std::string& path) {
    // Anything less than the whole page throws. The text names the system's reason when errno
    // holds one.
    if (PreadWhole(fd, page.data(), page.size(), offset) != page.size()) {
        throw EDatabaseError("Cannot read the database file " + path + ": " +
                             (errno == 0 ? "it ends inside a page" : std::strerror(errno)));
    }
}

void ReadHeader(const std::vector<unsigned char>& page, const HeaderLayout& layout,
                DatabaseFileLinks& links) {
    const std::uint16_t flags = Word(page, kFlagsOffset);
    if ((flags & kBackupMask) != 0) {
        links.Findings.push_back("a physical backup state other than normal (locked by nbackup)");
    }
    if ((flags & kActiveShadow) != 0) {
        links.Findings.push_back("the file is a shadow of another database");
    }
    // Walked as the engine walks it, to the end item, whatever the header says its end is.
    std::size_t at = layout.FirstItem;
    // Each item is a code byte, a length byte and that many bytes of value; a zero code ends the
    // list.
    while (at < page.size() && page[at] != 0) {
        // For example, on a 1024-byte page an item at 1020 with length 10 would end at 1032, so
        // the walk stops and records a broken header.
        if (at + 2 > page.size() || at + 2 + page[at + 1] > page.size()) {
            links.Findings.push_back("a header whose items run past its page");
            return;
        }
        const std::string value(reinterpret_cast<const char*>(&page[at + 2]), page[at + 1]);
        if (page[at] == layout.ContinuationFile) {
            links.Findings.push_back("a continuation file: " + value);
        } else if (page[at] == layout.DifferenceFile) {
            links.Findings.push_back("a difference file: " + value);
        } else if (page[at] == kRootFileName) {
            links.Findings.push_back("the database it shadows: " + value);
        }
        at += 2 + page[at + 1];
    }
    // This is reached only when the walk left the page without meeting an end item.
    if (at >= page.size()) {
        links.Findings.push_back("a header whose items run past its page");
    }
}

// Any record in the list of files, even one deleted but not yet cleared away: it names a path.
bool NamesFilesInItsList(int fd, std::size_t pageSize, off_t fileSize, const std::string& path) {
    std::vector<unsigned char> head(kDataLinesOffset);
    std::vector<unsigned char> lines;
    // The scan starts at the second page, because page 0 is the header, and stops before a page
    // that would run past the file's end.
    for (off_t offset = static_cast<off_t>(pageSize);
         offset + static_cast<off_t>(pageSize) <= fileSize;
         offset += static_cast<off_t>(pageSize)) {
        ReadPage(fd, head, offset, path);
        // Only the first 24 bytes of each page are read here; pages of another type or another
        // relation are skipped.
        if (head[0] != kDataPage || Word(head, kDataRelationOffset) != kFilesRelation) {
            continue;
        }
        // The count is capped by how many four-byte line entries fit in the page after the index
        // start, so a corrupt count cannot read past the page. For 1024-byte pages the cap is
        // (1024 - 24) / 4 = 250.
        const std::size_t count =
            std::min<std::size_t>(Word(head, kDataCountOffset), (pageSize - kDataLinesOffset) / 4);
        lines.resize(count * 4);
        ReadPage(fd, lines, offset + static_cast<off_t>(kDataLinesOffset), path);
        for (std::size_t line = 0; line < count; ++line) {
            // A line whose second word is nonzero counts as a record, and one is enough.
            if (Word(lines, line * 4 + 2) != 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

DatabaseFileLinks ReadDatabaseFileLinks(const std::string& path) {
    // The descriptor is closed on every return or throw.
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throw EDatabaseError("Cannot read the database file " + path + ": " + std::strerror(errno));
    }
    const off_t fileSize = lseek(fd.get(), 0, SEEK_END);
    std::vector<unsigned char> header(kSmallestPage);
    // A file shorter than the smallest page cannot hold a header.
    if (fileSize < static_cast<off_t>(header.size())) {
        throw EDatabaseError("The file " + path + " is too short to be a database");
    }
    ReadPage(fd.get(), header, 0, path);
    // The page size is taken from this fixed offset before the version is known, so the small
    // first read is enough to learn it.
    const std::size_t pageSize = Word(header, kPageSizeOffset);
    const std::optional<DatabaseStructure> structure = ReadDatabaseStructure(path);
    const bool known = structure && structure->Major >= 10 && structure->Major <= 13;
    // A power of two has a single bit set, so pageSize & (pageSize - 1) is zero for it: 8192
    // passes, while 3000 gives a nonzero result and returns no findings.
    if (!known || pageSize < kSmallestPage || (pageSize & (pageSize - 1)) != 0) {
        // The engine refuses it with its own words; nothing here is to be trusted.
        return {};
    }
    // The header is read again at full size, so items past the first 1024 bytes are seen.
    header.resize(pageSize);
    ReadPage(fd.get(), header, 0, path);
    DatabaseFileLinks links;
    ReadHeader(header,
               structure->Major < 12    ? kLayoutBefore12
               : structure->Major == 12 ? kLayoutOf12
                                        : kLayoutOf13,
               links);
    // The page scan, which can read the whole file, runs only when the header found nothing.
    if (links.Findings.empty() && NamesFilesInItsList(fd.get(), pageSize, fileSize, path)) {
        links.Findings.push_back(
            "other files in its list of files (RDB$FILES): a shadow, a continuation or a "
            "difference file");
    }
    return links;
}

} // namespace kestrin::firebird
