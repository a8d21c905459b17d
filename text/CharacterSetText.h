#pragma once

#include <string>
#include <string_view>

namespace kestrin {

// UTF-8 of a value stored in a database column of this character set (the engine's name for
// it). Values of NONE, OCTETS and ASCII columns, and any that do not convert, are read as
// Windows-1252, as the archives' own software writes them.
std::string Utf8FromCharacterSet(std::string_view stored, std::string_view characterSet);

} // namespace kestrin
