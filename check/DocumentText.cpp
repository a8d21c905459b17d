#include "check/DocumentText.h"

#include <libxml/xmlreader.h>

#include <array>
#include <memory>

namespace kestrin {
namespace {

struct ReaderCloser {
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

// Elements that end a paragraph, a cell or a line, by local name (w:p, a:p, text:p, text:h, a
// table cell or row, a shared string, a line break), and those that stand for a blank (a tab,
// OpenDocument's run of spaces). Every other element, a run of text among them, is joined to
// what stands beside it, as a reader sees the words.
bool EndsALine(std::string_view name) {
    static constexpr std::array<std::string_view, 14> kNames = {
        "p",  "h", "br", "cr",         "tc",        "tr",         "si",
        "is", "c", "li", "table-cell", "table-row", "line-break", "list-item"};
    for (const std::string_view line : kNames) {
        if (name == line) {
            return true;
        }
    }
    return false;
}

bool StandsForABlank(std::string_view name) {
    return name == "tab" || name == "s" || name == "ptab";
}

std::string_view LocalName(xmlTextReader* reader) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name != nullptr ? std::string_view(reinterpret_cast<const char*>(name))
                           : std::string_view();
}

} // namespace

std::optional<std::string> MarkupText(std::string_view xml) {
    // No network, no entity expansion beyond the document's own characters, no DTD loading.
    const std::unique_ptr<xmlTextReader, ReaderCloser> reader(xmlReaderForMemory(
        xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!reader) {
        return std::nullopt;
    }
    std::string text;
    int status = 0;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
        const int type = xmlTextReaderNodeType(reader.get());
        if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
            type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
            if (const xmlChar* value = xmlTextReaderConstValue(reader.get())) {
                text += reinterpret_cast<const char*>(value);
            }
        } else if (type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT) {
            const std::string_view name = LocalName(reader.get());
            const bool ends = type == XML_READER_TYPE_END_ELEMENT ||
                              xmlTextReaderIsEmptyElement(reader.get()) == 1;
            if (StandsForABlank(name) && (type == XML_READER_TYPE_ELEMENT)) {
                text += ' ';
            } else if (ends && EndsALine(name)) {
                text += '\n';
            }
        }
    }
    if (status != 0) {
        return std::nullopt;
    }
    return text;
}

} // namespace kestrin
