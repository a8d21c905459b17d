#pragma once

#include <string>
#include <string_view>

namespace kestrin {

inline bool IsPdfWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

inline bool IsPdfDelimiter(char c) {
    return IsPdfWhite(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{' || c == '}' || c == '/' || c == '%';
}

// The text of one content stream's operators: the strings of a line's text-showing operators
// joined, one line per line of the page. Strings no text operator shows stand on lines of their
// own.
std::string PdfOperatorText(std::string_view content);

} // namespace kestrin
