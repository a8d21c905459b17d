#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// How the bytes of a form encode text: one byte or more per character (Windows-1252, UTF-8), or
// two bytes per character.
enum class Encoding : std::uint8_t { Bytes, Utf16Le, Utf16Be };

// One way a stored value can stand in a file, a name or a column: its bytes with Windows-1252
// letter case folded, as the searched text is folded.
struct IdentityForm {
    std::string Folded;
    Encoding Kind = Encoding::Bytes;
};

// The value as it may be written anywhere: trimmed of blanks, cut to its test data field
// (fieldLength bytes, 0 for none), as Windows-1252, as UTF-8 composed and decomposed, and as
// UTF-16 in both byte orders; a value stored as UTF-8 also as its Windows-1252 bytes would be,
// or, with letters that code page lacks, in capitals and small letters in UTF-8 and UTF-16.
// Empty for a value that is only blanks.
std::vector<IdentityForm> FormsOf(std::string_view stored, std::size_t fieldLength);

// The characters of a value, as the shortest lengths looked for count them: a value stored as
// UTF-8 (a database in UTF8) counts each of its characters once, whatever its bytes.
std::size_t CharacterCount(std::string_view value);

// The value without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view value);

// The characters of a text in Windows-1252, each accented letter decomposed into its base letter
// and combining mark (as a Mac writes names), as UTF-8.
std::string DecomposedUtf8(std::string_view bytes1252);

} // namespace kestrin
