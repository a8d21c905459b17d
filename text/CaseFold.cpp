/*
 * Maps Windows-1252 letters between cases with fixed byte arithmetic instead of the locale: the
 * char overload decides each byte, a table built from it once at static initialisation serves the
 * string folds, and Utf8To1252 converts through UTF-16 and keeps only results that convert back
 * unchanged.
 */
#include "text/CaseFold.h"

#include "text/Text1252.h"

#include <array>

namespace kestrin {

char FoldCase1252(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    // Lower case sits 0x20 above upper case in these ranges: 'a' 0x61 gives 0x41, 0xE9 gives 0xC9;
    // 0xF7 is left as is, matching LowerCase1252's exclusion of 0xD7.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return static_cast<char>(c - 0x20);
    }
    switch (c) {
    case 0x9A: // š
    case 0x9C: // œ
    case 0x9E: // ž
        return static_cast<char>(c - 0x10);
    case 0xFF: // ÿ
        return static_cast<char>(0x9F);
    default:
        return byte;
    }
}

namespace {

struct FoldTable {
    std::array<char, 256> Folded{};
    FoldTable() {
        for (int c = 0; c < 256; ++c) {
            Folded[static_cast<std::size_t>(c)] = FoldCase1252(static_cast<char>(c));
        }
    }
};

const FoldTable kFoldTable;

} // namespace

std::string FoldCase1252(std::string_view bytes) {
    std::string folded;
    AppendFoldCase1252(folded, bytes);
    return folded;
}

void AppendFoldCase1252(std::string& folded, std::string_view bytes) {
    const std::size_t start = folded.size();
    // Grown once up front and written through a raw pointer, so earlier contents of folded stay
    // and only the new part is filled.
    folded.resize(start + bytes.size());
    char* out = folded.data() + start;
    for (const char c : bytes) {
        *out++ = kFoldTable.Folded[static_cast<unsigned char>(c)];
    }
}

std::string LowerCase1252(std::string_view bytes) {
    std::string lower(bytes);
    for (char& byte : lower) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            byte = static_cast<char>(c + 0x20);
        } else if (c == 0x8A || c == 0x8C || c == 0x8E) { // Š, Œ, Ž
            byte = static_cast<char>(c + 0x10);
        } else if (c == 0x9F) { // Ÿ
            byte = static_cast<char>(0xFF);
        }
    }
    return lower;
}

std::optional<std::string> Utf8To1252(std::string_view utf8) {
    const std::u16string text = FromUtf8(utf8);
    std::string bytes = ToCodePage1252(text);
    // A character without a byte becomes '?', an invalid sequence U+FFFD: either way not exact.
    if (FromCodePage1252(bytes) != text) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace kestrin
