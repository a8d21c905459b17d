/*
 * Classifies content by its first bytes for the content check. Leading signatures from a fixed
 * list, and one at byte 257, mark containers; others mark PDFs and office documents; a byte order
 * mark or the UTF-16 pattern marks text. Signatures are tested first because containers hold zero
 * bytes, which otherwise mean binary. What remains is text unless more than one byte in a hundred
 * is a control character.
 */
#include "check/ContentCheck.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kestrin {
namespace {

bool StartsWith(std::string_view head, std::string_view magic, std::size_t at = 0) {
    // The length test keeps a short head from matching past its end.
    return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

// Text in UTF-16 without a byte order mark: zero bytes on one side of the pairs only.
bool LooksLikeUtf16(std::string_view head) {
    const std::size_t pairs = head.size() / 2;
    // Needs at least two byte pairs and some zero byte; text without zeros is left to the later
    // tests.
    if (pairs < 2 || std::memchr(head.data(), '\0', head.size()) == nullptr) {
        return false;
    }
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\0') {
            ++zeros[i % 2];
            if (zeros[0] > 0 && zeros[1] > 0) {
                return false; // zeros on both sides of the pairs: binary
            }
        }
    }
    // Example: "A\0B\0C\0" has 3 pairs and 3 zeros at odd positions; 3 * 3 >= 3, so it is UTF-16;
    // at least a third of the pairs must carry a zero, always on the same side.
    return ((zeros[0] == 0 && zeros[1] * 3 >= pairs) || (zeros[1] == 0 && zeros[0] * 3 >= pairs));
}

} // namespace

ContentKind KindOf(std::string_view head) {
    constexpr std::string_view kContainers[] = {"PK\x03\x04",
                                                "PK\x05\x06",
                                                "PK\x07\x08",
                                                "\x1F\x8B",
                                                "\x1F\x9D",
                                                "BZh",
                                                "\xFD"
                                                "7zXZ",
                                                "7z\xBC\xAF\x27\x1C",
                                                "\x28\xB5\x2F\xFD",
                                                "Rar!\x1A\x07",
                                                "MSCF",
                                                "LZIP",
                                                "\x04\x22\x4D\x18"};
    for (const std::string_view magic : kContainers) {
        if (StartsWith(head, magic)) {
            return ContentKind::Container;
        }
    }
    if (StartsWith(head, "ustar", 257)) {
        return ContentKind::Container;
    }
    if (StartsWith(head, "%PDF-")) {
        return ContentKind::Pdf;
    }
    if (StartsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        return ContentKind::OfficeDocument;
    }
    if (StartsWith(head, "\xEF\xBB\xBF") || StartsWith(head, "\xFF\xFE") ||
        StartsWith(head, "\xFE\xFF") || LooksLikeUtf16(head)) {
        return ContentKind::Text;
    }
    // After the UTF-16 test, any zero byte means binary.
    if (head.find('\0') != std::string_view::npos) {
        return ContentKind::Binary;
    }
    // Built once on first use; every byte below 0x20 except the five listed, and 0x7F, counts as
    // control.
    static const std::array<bool, 256> kControl = [] {
        std::array<bool, 256> control{};
        for (int byte = 0; byte < 0x20; ++byte) {
            control[static_cast<std::size_t>(byte)] = true;
        }
        // Tab, line feed, carriage return, form feed and the end-of-file mark are text.
        for (const int byte : {0x09, 0x0A, 0x0D, 0x0C, 0x1A}) {
            control[static_cast<std::size_t>(byte)] = false;
        }
        control[0x7F] = true;
        return control;
    }();
    std::size_t controls = 0;
    for (const char c : head) {
        controls += kControl[static_cast<unsigned char>(c)] ? 1 : 0;
    }
    // More than 1% control bytes means binary: in a 64 KiB head 656 give 65600 > 65536, 655 do
    // not; an empty head is text.
    return controls * 100 > head.size() ? ContentKind::Binary : ContentKind::Text;
}

} // namespace kestrin
