/*
 * Recovers the text a PDF content stream shows, one line for each line of text, so that it can be
 * searched for values. Tokens reads the stream's syntax and decodes each string. PdfOperatorText
 * gathers operands until an operator comes, then adds the strings of text-showing operators to the
 * current line. It ends that line on moves to another line or at text block bounds, and puts the
 * strings of any other operator or dictionary on lines of their own.
 */
#include "check/PdfContent.h"

#include "text/Text1252.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

namespace kestrin {
namespace {

// A string's bytes as text: UTF-16 (with its byte order mark) as UTF-8, others as they stand
// (PDF's own encoding and Windows-1252 agree on letters, which the search reads).
std::string StringText(std::string bytes) {
    // Only the big-endian mark FE FF is taken as UTF-16. Each unit is its high byte then its low
    // one, so FE FF 00 41 gives "A", and an odd last byte is dropped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        std::u16string units;
        for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
            units += static_cast<char16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                           static_cast<unsigned char>(bytes[at + 1]));
        }
        return ToUtf8(units);
    }
    return bytes;
}

// The tokens of PDF syntax that matter for text: strings, numbers, operators and the brackets
// of arrays; dictionaries, names and comments are passed over.
class Tokens {
public:
    enum class Kind { String, Number, Operator, ArrayStart, ArrayEnd, Other, End };
    struct Token {
        Kind Type = Kind::End;
        std::string Text;
    };

    explicit Tokens(std::string_view bytes) : bytes_(bytes) {}

    // Each call takes the next token from at_ onward and gives an End token once the bytes run
    // out.
    Token Next() {
        while (at_ < bytes_.size()) {
            const char c = bytes_[at_];
            if (IsPdfWhite(c)) {
                ++at_;
            } else if (c == '%') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') {
                    ++at_;
                }
            } else if (c == '(') {
                return {Kind::String, Literal()};
            } else if (c == '<' && At(1) == '<') {
                at_ += 2;
                return {Kind::Other, {}};
            } else if (c == '>' && At(1) == '>') {
                at_ += 2;
                return {Kind::Other, {}};
            } else if (c == '<') {
                return {Kind::String, Hex()};
            } else if (c == '[' || c == ']') {
                ++at_;
                return {c == '[' ? Kind::ArrayStart : Kind::ArrayEnd, {}};
            } else if (c == '/') {
                // A name is read and dropped; its slash is stepped over first so that Word reads
                // on from it.
                ++at_;
                Word();
                return {Kind::Other, {}};
            } else {
                std::string word = Word();
                if (word.empty()) {
                    ++at_; // a stray delimiter
                    continue;
                }
                // A word of signs, points and digits alone is a number, so "-150" and "12.5" are
                // numbers, while "Tj", "T*" and "true" are operators.
                const bool number = word.find_first_not_of("+-.0123456789") == std::string::npos;
                return {number ? Kind::Number : Kind::Operator, std::move(word)};
            }
        }
        return {};
    }

private:
    // Looking ahead past the end gives a zero byte, so the lookahead never reads beyond the bytes.
    char At(std::size_t ahead) const {
        return at_ + ahead < bytes_.size() ? bytes_[at_ + ahead] : '\0';
    }

    std::string Word() {
        const std::size_t start = at_;
        while (at_ < bytes_.size() && !IsPdfDelimiter(bytes_[at_])) {
            ++at_;
        }
        return std::string(bytes_.substr(start, at_ - start));
    }

    std::string Literal() {
        std::string text;
        // Unescaped parentheses must balance: "(a(b)c)" gives "a(b)c", and only a ')' at depth 0
        // ends the string.
        int depth = 0;
        for (++at_; at_ < bytes_.size(); ++at_) {
            const char c = bytes_[at_];
            if (c == '\\' && at_ + 1 < bytes_.size()) {
                const char e = bytes_[++at_];
                // Up to three octal digits are read, starting from the first one: "\101" gives
                // "A", and "\777" keeps its low byte, 255.
                if (e >= '0' && e <= '7') {
                    int value = 0;
                    for (int digits = 0; digits < 3 && at_ < bytes_.size() && bytes_[at_] >= '0' &&
                                         bytes_[at_] <= '7';
                         ++digits, ++at_) {
                        value = value * 8 + (bytes_[at_] - '0');
                    }
                    // The digit loop stops one past the last digit; without this step back, the
                    // outer loop's own step would skip a byte.
                    --at_;
                    text += static_cast<char>(value & 0xFF);
                } else if (e == '\r' || e == '\n') {
                    if (e == '\r' && At(1) == '\n') {
                        ++at_; // a line continued
                    }
                } else {
                    const std::string_view from = "nrtbf";
                    const std::string_view to = "\n\r\t\b\f";
                    const std::size_t known = from.find(e);
                    // Any other escaped byte stands for itself, so "\(" gives "(" and "\\" gives
                    // "\".
                    text += known == std::string_view::npos ? e : to[known];
                }
            } else if (c == '(') {
                ++depth;
                text += c;
            } else if (c == ')') {
                if (depth-- == 0) {
                    ++at_;
                    return StringText(std::move(text));
                }
                text += c;
            } else {
                text += c;
            }
        }
        // A string still open at the end of the bytes keeps what was read.
        return StringText(std::move(text));
    }

    std::string Hex() {
        std::string text;
        int high = -1;
        for (++at_; at_ < bytes_.size() && bytes_[at_] != '>'; ++at_) {
            const char c = bytes_[at_];
            // White space and any other non-hex byte between the brackets is passed over.
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                continue;
            }
            const int digit = std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
            if (high < 0) {
                high = digit;
            } else {
                text += static_cast<char>(high * 16 + digit);
                high = -1;
            }
        }
        if (high >= 0) {
            // An odd last digit is taken as if followed by zero: "<414>" gives "A" and then the
            // byte 0x40.
            text += static_cast<char>(high * 16);
        }
        // Steps past the closing '>'. On an unterminated string at_ goes one past the end, and
        // Next's loop still stops there.
        ++at_;
        return StringText(std::move(text));
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Kerning in a TJ array is a small number; from this many thousandths of an em the gap is a
// word's space.
constexpr double kWordGap = -150;

} // namespace

std::string PdfOperatorText(std::string_view content) {
    std::string text;
    std::string line;
    std::vector<Tokens::Token> operands;
    const auto endLine = [&] {
        // The line and its break are added only when the line has text, so no empty lines appear.
        if (!line.empty()) {
            text += line;
            text += '\n';
            line.clear();
        }
    };
    // Strings that no text operator shows (a dictionary's values, an operand of another
    // operator) are values of their own, each on its line.
    const auto flushStrings = [&] {
        for (const Tokens::Token& operand : operands) {
            if (operand.Type == Tokens::Kind::String && !operand.Text.empty()) {
                endLine();
                line = operand.Text;
                endLine();
            }
        }
        operands.clear();
    };
    Tokens tokens(content);
    // While inside an array, names and brackets do not flush the strings, which stay as operands
    // of the operator that follows, such as TJ.
    bool inArray = false;
    // The y of the latest Tm; a Tm at the same y keeps the line going.
    double lineY = 0;
    for (Tokens::Token token = tokens.Next(); token.Type != Tokens::Kind::End;
         token = tokens.Next()) {
        switch (token.Type) {
        case Tokens::Kind::ArrayStart:
            inArray = true;
            operands.push_back(token);
            continue;
        case Tokens::Kind::ArrayEnd:
            inArray = false;
            operands.push_back(token);
            continue;
        case Tokens::Kind::String:
        case Tokens::Kind::Number:
            operands.push_back(std::move(token));
            continue;
        case Tokens::Kind::Other:
            // A name or dictionary bracket outside an array ends the operands before it, and their
            // strings are flushed as values.
            if (!inArray) {
                flushStrings();
            }
            continue;
        case Tokens::Kind::End:
        case Tokens::Kind::Operator:
            break;
        }
        const std::string& op = token.Text;
        if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
            if (op != "Tj" && op != "TJ") {
                endLine(); // these move to the next line first
            }
            // Strings are joined onto the current line with no break. The two number operands of
            // the quote operator are passed over, since only TJ looks at numbers.
            for (const Tokens::Token& operand : operands) {
                if (operand.Type == Tokens::Kind::String) {
                    line += operand.Text;
                } else if (op == "TJ" && operand.Type == Tokens::Kind::Number &&
                           std::strtod(operand.Text.c_str(), nullptr) <= kWordGap) {
                    // In TJ, a kerning of -150 or less stands for a word space: [(Jo) -200 (hn)]
                    // gives "Jo hn" and [(Jo) -20 (hn)] gives "John"; a positive number never adds
                    // one.
                    line += ' ';
                }
            }
        } else if (op == "Td" || op == "TD") {
            // A move along the line keeps the line; one to another line ends it.
            if (operands.size() >= 2 && std::strtod(operands[1].Text.c_str(), nullptr) != 0) {
                // The second operand is the vertical move: "100 0 Td" keeps the line, and "0 -12
                // Td" ends it.
                endLine();
            }
        } else if (op == "Tm") {
            // The sixth operand is the new y. Without six operands, lineY + 1 makes y differ, so
            // the line ends.
            const double y =
                operands.size() >= 6 ? std::strtod(operands[5].Text.c_str(), nullptr) : lineY + 1;
            if (y != lineY) {
                endLine();
            }
            lineY = y;
        } else if (op == "T*" || op == "ET" || op == "BT") {
            // The start and end of a text block, and T*, each end the line.
            endLine();
        } else {
            // The string operands of any other operator are values of their own, each on its own
            // line.
            flushStrings();
        }
        // Operands belong to one operator only.
        operands.clear();
    }
    // Strings still pending after the last operator, and the last line, are kept.
    flushStrings();
    endLine();
    return text;
}

} // namespace kestrin
