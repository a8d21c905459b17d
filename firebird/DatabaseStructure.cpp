/*
 * Reads the first 128 bytes of a file. If they begin a header page whose version word carries
 * Firebird's flag, it returns the on-disk structure's major and minor versions. A file that cannot
 * be opened, is shorter than that, or lacks the flag gives no value.
 */
#include "firebird/DatabaseStructure.h"

#include "support/UniqueFd.h"
#include "support/WholeIo.h"

#include <fcntl.h>

#include <array>
#include <cstdint>

namespace kestrin::firebird {
namespace {

constexpr std::size_t kVersionOffset = 18;
constexpr std::uint16_t kFirebirdFlag = 0x8000; // every structure of Firebird's own
constexpr std::uint8_t kHeaderPage = 1;
// The minor version moved when Firebird 3 reworked the header.
constexpr std::size_t kMinorOffsetBefore12 = 62;
constexpr std::size_t kMinorOffset = 64;

std::uint16_t Word(const std::array<unsigned char, 128>& page, std::size_t offset) {
    return static_cast<std::uint16_t>(page[offset] | (page[offset + 1] << 8));
}

} // namespace

std::optional<DatabaseStructure> ReadDatabaseStructure(const std::string& path) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    std::array<unsigned char, 128> header{};
    // The first byte must be the header page's type, or the file is not taken as a database.
    if (!fd || PreadWhole(fd.get(), header.data(), header.size(), 0) != header.size() ||
        header[0] != kHeaderPage) {
        return std::nullopt;
    }
    const std::uint16_t version = Word(header, kVersionOffset);
    if ((version & kFirebirdFlag) == 0) {
        return std::nullopt;
    }
    DatabaseStructure structure;
    // Clearing the flag bit leaves the major version: a word of 0x800C gives 12.
    structure.Major = version & ~kFirebirdFlag;
    // Structures of major 12 and above keep the minor at byte 64, and earlier ones at byte 62.
    structure.Minor = Word(header, structure.Major < 12 ? kMinorOffsetBefore12 : kMinorOffset);
    return structure;
}

} // namespace kestrin::firebird
