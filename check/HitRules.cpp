/*
 * Judges a search hit by what lies around it. StandsAlone reads the character directly before and
 * after the hit in the hit's encoding and fails when either is a letter or digit.
 * InsideGeneratedIdentity tells whether the hit lies within "PATIENT" or "ID" and the digits after
 * it; those prefixes are compared in capitals. Byte text is read as UTF-8 where a well-formed
 * sequence sits at the neighbour's place, and as one Windows-1252 byte otherwise. UTF-16 text is
 * read one two-byte unit at a time, and is narrowed to ASCII before the prefix scan, so one scan
 * serves every encoding.
 */
#include "check/HitRules.h"

#include "text/Text1252.h"

#include <optional>
#include <string>

namespace kestrin {
namespace {

constexpr std::size_t kGeneratedReach = 24; // "PATIENT" and more digits than any counter has

bool IsWordCharacter(char32_t c) {
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    // 0xAA, 0xB5 and 0xBA are letters among Latin-1's symbols. From 0xC0 up, × and ÷ are the ones
    // that are not letters.
    if (c == 0xAA || c == 0xB5 || c == 0xBA) {
        return true;
    }
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) {
        return false;
    }
    // Punctuation, currency, symbols and private use are no letters; the scripts are.
    const bool symbol = (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
                        (c >= 0xD800 && c <= 0xDBFF) || (c >= 0xE000 && c <= 0xF8FF) ||
                        c == 0xFEFF || c == 0xFFFD;
    return !symbol;
}

char32_t Widen1252(char byte) {
    return FromCodePage1252(std::string_view(&byte, 1))[0];
}

std::size_t Utf8Length(unsigned char lead) {
    // The lead byte's high bits give the length: 110xxxxx is two bytes, 1110xxxx three, 11110xxx
    // four. ASCII or a continuation byte gives 0, which Utf8At refuses through its n < 2 test.
    return (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
}

// The character of a well-formed UTF-8 sequence of length n at the position, if there is one.
std::optional<char32_t> Utf8At(std::string_view raw, std::size_t position, std::size_t n) {
    if (position + n > raw.size() || n < 2 ||
        Utf8Length(static_cast<unsigned char>(raw[position])) != n) {
        return std::nullopt;
    }
    // 0x7F >> n keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = static_cast<unsigned char>(raw[position]) & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(raw[position + k]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (next & 0x3F);
    }
    return c;
}

std::optional<char32_t> ByteCharacterBefore(std::string_view raw, std::size_t position) {
    if (position == 0) {
        return std::nullopt;
    }
    // Looks for a sequence of 2 to 4 bytes that ends exactly at position, with its lead at
    // position - n. Without one, the single byte before is read as Windows-1252.
    for (std::size_t n = 2; n <= 4 && n <= position; ++n) {
        if (const auto c = Utf8At(raw, position - n, n)) {
            return c;
        }
    }
    return Widen1252(raw[position - 1]);
}

std::optional<char32_t> ByteCharacterAt(std::string_view raw, std::size_t position) {
    if (position >= raw.size()) {
        return std::nullopt;
    }
    if (const auto c =
            Utf8At(raw, position, Utf8Length(static_cast<unsigned char>(raw[position])))) {
        return c;
    }
    return Widen1252(raw[position]);
}

std::optional<char32_t> UnitAt(std::string_view raw, std::size_t position, bool bigEndian) {
    if (position + 2 > raw.size()) {
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(raw[position]);
    const auto second = static_cast<unsigned char>(raw[position + 1]);
    return bigEndian ? (first << 8) | second : (second << 8) | first;
}

bool InsideGeneratedBytes(std::string_view folded, std::size_t position, std::size_t length) {
    const std::size_t first = position > kGeneratedReach ? position - kGeneratedReach : 0;
    // Every start up to kGeneratedReach bytes back is tried, so a long digit run is still found.
    // Example: in folded "PATIENT0042", a hit "0042" at 7 with length 4 gives start 0, prefix 7
    // and digits running to 11. Since 7 + 4 <= 11, the hit lies inside. A prefix with no digit
    // after it never counts.
    for (std::size_t start = first; start <= position; ++start) {
        const std::string_view rest = folded.substr(start);
        const std::size_t prefix = rest.starts_with("PATIENT") ? 7 : rest.starts_with("ID") ? 2 : 0;
        std::size_t end = start + prefix;
        while (prefix > 0 && end < folded.size() && folded[end] >= '0' && folded[end] <= '9') {
            ++end;
        }
        if (end > start + prefix && position + length <= end) {
            return true;
        }
    }
    return false;
}

} // namespace

bool StandsAlone(std::string_view raw, std::size_t position, std::size_t length, Encoding kind,
                 bool binary) {
    std::optional<char32_t> before;
    std::optional<char32_t> after;
    // In binary content a byte from 0x80 up gives no neighbour, so it never keeps a hit from
    // standing alone.
    if (kind == Encoding::Bytes && binary) {
        const auto ascii = [&](std::size_t at) -> std::optional<char32_t> {
            const auto byte = static_cast<unsigned char>(raw[at]);
            return byte < 0x80 ? std::optional<char32_t>(byte) : std::nullopt;
        };
        before = position > 0 ? ascii(position - 1) : std::nullopt;
        after = position + length < raw.size() ? ascii(position + length) : std::nullopt;
    } else if (kind == Encoding::Bytes) {
        before = ByteCharacterBefore(raw, position);
        after = ByteCharacterAt(raw, position + length);
    } else {
        const bool bigEndian = kind == Encoding::Utf16Be;
        // UTF-16 neighbours are the whole units just outside the hit, if the text has them.
        before = position >= 2 ? UnitAt(raw, position - 2, bigEndian) : std::nullopt;
        after = UnitAt(raw, position + length, bigEndian);
    }
    return !(before && IsWordCharacter(*before)) && !(after && IsWordCharacter(*after));
}

bool InsideGeneratedIdentity(std::string_view folded, std::size_t position, std::size_t length,
                             Encoding kind) {
    if (kind == Encoding::Bytes) {
        return InsideGeneratedBytes(folded, position, length);
    }
    // Read as the ASCII it holds, two bytes to a character.
    const bool bigEndian = kind == Encoding::Utf16Be;
    // After narrowing, the hit sits at character reach of the narrow copy. Non-ASCII units become
    // 0x01, which matches neither a prefix letter nor a digit. Up to kGeneratedReach characters
    // are copied past the hit, which leaves room for the digits that follow it.
    const std::size_t reach = std::min(position / 2, kGeneratedReach);
    const std::size_t start = position - 2 * reach;
    std::string narrow;
    const std::size_t wanted = reach + length / 2 + kGeneratedReach;
    for (std::size_t at = start; at + 2 <= folded.size() && narrow.size() < wanted; at += 2) {
        const char32_t unit = *UnitAt(folded, at, bigEndian);
        narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x01');
    }
    return InsideGeneratedBytes(narrow, reach, length / 2);
}

} // namespace kestrin
