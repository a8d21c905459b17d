#pragma once

#include <string>
#include <string_view>

namespace kestrin {

// How names and messages are shown to a person, in the console, the window and the report:
// every control character (C0, DEL, and C1 in UTF-8) is written as \xHH, so that a folder's or a
// patient's name can neither drive the terminal nor pass for a line of its own.

// A name or value: on one line, every control character escaped, and a backslash doubled.
std::string ShownName(std::string_view name);

// A message whose own lines are kept: control characters but the line break escaped.
std::string ShownMessage(std::string_view message);

} // namespace kestrin
