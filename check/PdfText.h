#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// What a PDF says to a person reading it, as far as the check can read it.
struct PdfText {
    // The text of every content stream, the strings of a line's text-showing operators joined
    // (kerning and positioning within the line ignored), one line per line of the page; and
    // every other string of the file (its title, author, a form's values) on a line of its own.
    std::string Text;
    // Every stream decoded, one after the other, for the search of binary content.
    std::string Decoded;
    // Why some of it could not be read (an encrypted file, a filter the check cannot undo, text
    // in fonts whose characters only the font knows); empty when all of it was.
    std::vector<std::string> Unread;
};

// Reads a whole PDF file. Its streams are decoded to at most maxStream bytes in all; the rest
// counts as unread.
PdfText ReadPdfText(std::string_view pdf, std::size_t maxStream);

} // namespace kestrin
