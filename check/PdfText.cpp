#include "check/PdfText.h"

#include "support/Text1252.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace kestrin {
namespace {

bool IsWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDelimiter(char c) {
    return IsWhite(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{' || c == '}' || c == '/' || c == '%';
}

// A string's bytes as text: UTF-16 (with its byte order mark) as UTF-8, others as they stand
// (PDF's own encoding and Windows-1252 agree on letters, which the search reads).
std::string StringText(std::string bytes) {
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

    Token Next() {
        while (at_ < bytes_.size()) {
            const char c = bytes_[at_];
            if (IsWhite(c)) {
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
                ++at_;
                Word();
                return {Kind::Other, {}};
            } else {
                std::string word = Word();
                if (word.empty()) {
                    ++at_; // a stray delimiter
                    continue;
                }
                const bool number = word.find_first_not_of("+-.0123456789") == std::string::npos;
                return {number ? Kind::Number : Kind::Operator, std::move(word)};
            }
        }
        return {};
    }

private:
    char At(std::size_t ahead) const {
        return at_ + ahead < bytes_.size() ? bytes_[at_ + ahead] : '\0';
    }

    std::string Word() {
        const std::size_t start = at_;
        while (at_ < bytes_.size() && !IsDelimiter(bytes_[at_])) {
            ++at_;
        }
        return std::string(bytes_.substr(start, at_ - start));
    }

    std::string Literal() {
        std::string text;
        int depth = 0;
        for (++at_; at_ < bytes_.size(); ++at_) {
            const char c = bytes_[at_];
            if (c == '\\' && at_ + 1 < bytes_.size()) {
                const char e = bytes_[++at_];
                if (e >= '0' && e <= '7') {
                    int value = 0;
                    for (int digits = 0; digits < 3 && at_ < bytes_.size() && bytes_[at_] >= '0' &&
                                         bytes_[at_] <= '7';
                         ++digits, ++at_) {
                        value = value * 8 + (bytes_[at_] - '0');
                    }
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
        return StringText(std::move(text));
    }

    std::string Hex() {
        std::string text;
        int high = -1;
        for (++at_; at_ < bytes_.size() && bytes_[at_] != '>'; ++at_) {
            const char c = bytes_[at_];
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
            text += static_cast<char>(high * 16);
        }
        ++at_;
        return StringText(std::move(text));
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Kerning in a TJ array is a small number; from this many thousandths of an em the gap is a
// word's space.
constexpr double kWordGap = -150;

// The text of one stream's operators. Strings no text operator shows stand on lines of their own.
std::string OperatorText(std::string_view content) {
    std::string text;
    std::string line;
    std::vector<Tokens::Token> operands;
    const auto endLine = [&] {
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
    bool inArray = false;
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
            for (const Tokens::Token& operand : operands) {
                if (operand.Type == Tokens::Kind::String) {
                    line += operand.Text;
                } else if (op == "TJ" && operand.Type == Tokens::Kind::Number &&
                           std::strtod(operand.Text.c_str(), nullptr) <= kWordGap) {
                    line += ' ';
                }
            }
        } else if (op == "Td" || op == "TD") {
            // A move along the line keeps the line; one to another line ends it.
            if (operands.size() >= 2 && std::strtod(operands[1].Text.c_str(), nullptr) != 0) {
                endLine();
            }
        } else if (op == "Tm") {
            const double y =
                operands.size() >= 6 ? std::strtod(operands[5].Text.c_str(), nullptr) : lineY + 1;
            if (y != lineY) {
                endLine();
            }
            lineY = y;
        } else if (op == "T*" || op == "ET" || op == "BT") {
            endLine();
        } else {
            flushStrings();
        }
        operands.clear();
    }
    flushStrings();
    endLine();
    return text;
}

// None when the stream cannot be inflated whole within the limit.
std::optional<std::string> Inflated(std::string_view data, std::size_t limit) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    std::string piece(1 << 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK && out.size() <= limit) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = static_cast<uInt>(piece.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(piece.data(), piece.size() - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            status = Z_STREAM_END; // a stream cut short of its end mark gives what it holds
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || out.size() > limit) {
        return std::nullopt;
    }
    return out;
}

// The filters of a stream's dictionary, by name, in order.
std::vector<std::string> FiltersOf(std::string_view dictionary) {
    std::vector<std::string> filters;
    const std::size_t at = dictionary.find("/Filter");
    if (at == std::string_view::npos) {
        return filters;
    }
    std::size_t end = at + 7;
    while (end < dictionary.size() && IsWhite(dictionary[end])) {
        ++end;
    }
    const bool array = end < dictionary.size() && dictionary[end] == '[';
    const std::size_t stop = array ? dictionary.find(']', end) : dictionary.find('/', end + 1);
    const std::string_view names =
        dictionary.substr(end, (stop == std::string_view::npos ? dictionary.size() : stop) - end);
    for (std::size_t slash = names.find('/'); slash != std::string_view::npos;
         slash = names.find('/', slash + 1)) {
        std::size_t stopName = slash + 1;
        while (stopName < names.size() && !IsDelimiter(names[stopName])) {
            ++stopName;
        }
        filters.emplace_back(names.substr(slash + 1, stopName - slash - 1));
        if (!array) {
            break;
        }
    }
    return filters;
}

// Fonts, pictures and cross-reference tables hold no text a person reads: their bytes are only
// searched as binary content.
bool HoldsNoText(std::string_view dictionary) {
    for (const std::string_view mark : {"/Length1", "/Length2", "/FontFile", "/Image", "/XRef",
                                        "/Type1C", "/CIDFontType0C", "/OpenType"}) {
        if (dictionary.find(mark) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Content and object streams are text with strings in it: few bytes of control characters.
bool LooksLikeSyntax(std::string_view bytes) {
    const std::size_t controls =
        static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 && !IsWhite(c);
        }));
    return controls * 20 <= bytes.size();
}

bool IsImageFilter(const std::string& filter) {
    return filter == "DCTDecode" || filter == "JPXDecode" || filter == "CCITTFaxDecode" ||
           filter == "JBIG2Decode";
}

} // namespace

PdfText ReadPdfText(std::string_view pdf, std::size_t maxStream) {
    PdfText result;
    const auto unread = [&](const std::string& why) {
        if (std::find(result.Unread.begin(), result.Unread.end(), why) == result.Unread.end()) {
            result.Unread.push_back(why);
        }
    };
    if (pdf.find("/Encrypt") != std::string_view::npos) {
        unread("encrypted PDF");
    }
    if (pdf.find("/Identity-H") != std::string_view::npos ||
        pdf.find("/Identity-V") != std::string_view::npos) {
        unread("PDF text in fonts whose characters only the font knows");
    }
    std::string outside; // the file without its streams' data
    std::size_t from = 0;
    for (std::size_t at = pdf.find("stream"); at != std::string_view::npos;
         at = pdf.find("stream", at + 6)) {
        const bool keyword = (at == 0 || IsDelimiter(pdf[at - 1])) && at + 6 < pdf.size() &&
                             (pdf[at + 6] == '\r' || pdf[at + 6] == '\n');
        if (!keyword || (at >= 3 && pdf.substr(at - 3, 3) == "end")) {
            continue;
        }
        std::size_t start = at + 6;
        start += pdf[start] == '\r' && start + 1 < pdf.size() && pdf[start + 1] == '\n' ? 2 : 1;
        const std::size_t end = pdf.find("endstream", start);
        if (end == std::string_view::npos) {
            break;
        }
        const std::size_t open = pdf.rfind("<<", at);
        const std::string_view dictionary = open == std::string_view::npos || open < from
                                                ? std::string_view()
                                                : pdf.substr(open, at - open);
        outside += pdf.substr(from, at - from);
        from = end + 9;
        std::string_view data = pdf.substr(start, end - start);
        while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) {
            data.remove_suffix(1);
        }
        const std::vector<std::string> filters = FiltersOf(dictionary);
        std::optional<std::string> decoded = std::string(data);
        for (const std::string& filter : filters) {
            if (IsImageFilter(filter)) {
                decoded.reset(); // a picture holds no text to read
                break;
            }
            if (filter != "FlateDecode" && filter != "Fl") {
                unread("PDF stream with a filter the check cannot undo (" + filter + ")");
                decoded.reset();
                break;
            }
            decoded = Inflated(*decoded, maxStream);
            if (!decoded) {
                unread("PDF stream that cannot be decoded, or larger than " +
                       std::to_string(maxStream >> 20) + " MiB decoded");
                break;
            }
        }
        if (decoded && !filters.empty()) {
            if (result.Decoded.size() + decoded->size() > maxStream) {
                unread("PDF whose streams decode to more than " + std::to_string(maxStream >> 20) +
                       " MiB");
            } else {
                result.Decoded += *decoded;
                result.Decoded += '\n';
            }
        }
        if (decoded && !HoldsNoText(dictionary) && LooksLikeSyntax(*decoded)) {
            result.Text += OperatorText(*decoded);
        }
    }
    outside += pdf.substr(std::min(from, pdf.size()));
    result.Text += OperatorText(outside);
    return result;
}

} // namespace kestrin
