#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// The text of a part of an office document (Office Open XML, OpenDocument: a document, sheet,
// slide or its metadata) as a person reading it sees it: the text of a paragraph, cell or line
// joined across the runs an editor splits it into, one per line, entities and character
// references resolved. None when the bytes are not XML the parser can read to the end.
std::optional<std::string> MarkupText(std::string_view xml);

} // namespace kestrin
