/*
 * Escapes control bytes of UTF-8 text for display through one loop, which ShownName calls with
 * line breaks escaped and ShownMessage calls with them kept.
 */
#include "text/ShownText.h"

namespace kestrin {
namespace {

std::string Escaped(std::string_view text, bool keepLineBreaks) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&](unsigned char byte) {
        shown += "\\x";
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 15];
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, and both bytes are escaped; "\xC2\x85"
        // shows as \xc2\x85 rather than leaving a lone C2 that would break the character.
        const bool c1 = byte == 0xC2 && at + 1 < text.size() &&
                        static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (byte == '\\' && !keepLineBreaks) {
            shown += "\\\\"; // else a name's own "\x0a" would read as an escaped line break
        } else if ((byte < 0x20 && !(keepLineBreaks && byte == '\n')) || byte == 0x7F) {
            escape(byte);
        } else if (c1) {
            escape(byte);
            escape(static_cast<unsigned char>(text[++at]));
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

} // namespace

std::string ShownName(std::string_view name) {
    return Escaped(name, false);
}

std::string ShownMessage(std::string_view message) {
    return Escaped(message, true);
}

} // namespace kestrin
