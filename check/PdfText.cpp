/*
 * Pulls out of a whole PDF the text a reader sees and every stream's decoded bytes, without
 * parsing its object structure. It scans for each "stream" keyword, takes the bytes up to the next
 * "endstream", reads the filter names from the nearest "<<" before the keyword, and undoes Flate
 * filters with zlib. Each decoded filtered stream is appended to Decoded. Streams that look like
 * PDF syntax and are not fonts, pictures or cross-reference tables go through PdfOperatorText. All
 * bytes outside stream data are gathered and go through PdfOperatorText once, at the end. Each
 * reason something could not be read is kept once in Unread.
 */
#include "check/PdfText.h"

#include "check/PdfContent.h"
#include "text/Text1252.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace kestrin {
namespace {

// None when the stream cannot be inflated whole within the limit.
std::optional<std::string> Inflated(std::string_view data, std::size_t limit) {
    // Output grows by at most one 64 KiB piece a round, and the loop stops once out passes limit.
    // A stream that inflates without bound therefore costs at most limit plus one piece before the
    // final check refuses it.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    std::string out;
    std::string piece(1 << 16, '\0');
    // zlib declares next_in non-const but only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK && out.size() <= limit) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = static_cast<uInt>(piece.size());
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(piece.data(), piece.size() - stream.avail_out);
        // Z_BUF_ERROR with all input used means the data ended before its end mark, so what was
        // inflated so far is kept.
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            status = Z_STREAM_END; // a stream cut short of its end mark gives what it holds
        }
    }
    inflateEnd(&stream);
    // Any other stop, such as a data error, or output past the limit, gives none.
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
    // 7 is the length of "/Filter".
    std::size_t end = at + 7;
    while (end < dictionary.size() && IsPdfWhite(dictionary[end])) {
        ++end;
    }
    const bool array = end < dictionary.size() && dictionary[end] == '[';
    // An array ends at ']'. A single name ends at the next '/' after its own, which starts the
    // next key: for "/Filter /FlateDecode /Length 12", names is "/FlateDecode " and gives
    // "FlateDecode".
    const std::size_t stop = array ? dictionary.find(']', end) : dictionary.find('/', end + 1);
    const std::string_view names =
        dictionary.substr(end, (stop == std::string_view::npos ? dictionary.size() : stop) - end);
    for (std::size_t slash = names.find('/'); slash != std::string_view::npos;
         slash = names.find('/', slash + 1)) {
        std::size_t stopName = slash + 1;
        while (stopName < names.size() && !IsPdfDelimiter(names[stopName])) {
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
    // The marks are matched as plain substrings anywhere in the dictionary, so a longer name that
    // begins with one of them matches too.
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
    // At most one byte in 20 may be a control character other than PDF white space. For example,
    // 1000 bytes with 50 such bytes pass and with 51 fail; empty input passes.
    const std::size_t controls =
        static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 && !IsPdfWhite(c);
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
    // Keeps each reason once, however many streams fail the same way.
    const auto unread = [&](const std::string& why) {
        if (std::find(result.Unread.begin(), result.Unread.end(), why) == result.Unread.end()) {
            result.Unread.push_back(why);
        }
    };
    // A plain search of the whole file: the name anywhere, even inside stream data, marks it.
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
        const bool keyword = (at == 0 || IsPdfDelimiter(pdf[at - 1])) && at + 6 < pdf.size() &&
                             (pdf[at + 6] == '\r' || pdf[at + 6] == '\n');
        if (!keyword || (at >= 3 && pdf.substr(at - 3, 3) == "end")) {
            continue;
        }
        std::size_t start = at + 6;
        // Skips the end of line after the keyword: CRLF is two bytes, a lone CR or LF is one.
        start += pdf[start] == '\r' && start + 1 < pdf.size() && pdf[start + 1] == '\n' ? 2 : 1;
        // The data ends at the next "endstream"; /Length is not read. Without one, scanning stops,
        // and the rest of the file is taken as outside text at the end.
        const std::size_t end = pdf.find("endstream", start);
        if (end == std::string_view::npos) {
            break;
        }
        // A "<<" that lies before from would sit inside the previous stream's data, so no
        // dictionary is used and no filter is read.
        const std::size_t open = pdf.rfind("<<", at);
        const std::string_view dictionary = open == std::string_view::npos || open < from
                                                ? std::string_view()
                                                : pdf.substr(open, at - open);
        outside += pdf.substr(from, at - from);
        // 9 is the length of "endstream".
        from = end + 9;
        std::string_view data = pdf.substr(start, end - start);
        // The end of line before "endstream" belongs to the marker, not the data.
        while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) {
            data.remove_suffix(1);
        }
        const std::vector<std::string> filters = FiltersOf(dictionary);
        std::optional<std::string> decoded = std::string(data);
        // Filters are undone in their listed order, each one inflating the previous output.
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
        // Only filtered streams are added, each followed by a newline.
        if (decoded && !filters.empty()) {
            // The cap counts all streams together. A stream that would pass it is left out whole,
            // while a later, smaller one may still fit.
            if (result.Decoded.size() + decoded->size() > maxStream) {
                unread("PDF whose streams decode to more than " + std::to_string(maxStream >> 20) +
                       " MiB");
            } else {
                result.Decoded += *decoded;
                result.Decoded += '\n';
            }
        }
        // Unfiltered streams reach here as their raw bytes, so uncompressed content is read too.
        if (decoded && !HoldsNoText(dictionary) && LooksLikeSyntax(*decoded)) {
            result.Text += PdfOperatorText(*decoded);
        }
    }
    // Adds the bytes after the last stream's "endstream", or the whole file when no stream was
    // found.
    outside += pdf.substr(std::min(from, pdf.size()));
    result.Text += PdfOperatorText(outside);
    return result;
}

} // namespace kestrin
