#pragma once

#include "check/IdentityForms.h"

#include <cstddef>
#include <string_view>

namespace kestrin {

// Bytes of context a hit is judged by, before and after it.
inline constexpr std::size_t kContextBefore = 64;
inline constexpr std::size_t kContextAfter = 32;

// No letter or digit directly before or after the bytes [position, position + length) of the
// raw text, read in the hit's encoding (a neighbour in UTF-8 or Windows-1252, whichever it is).
// In binary content only ASCII letters and digits count: a byte from 0x80 up beside a value is a
// length or a count there (the database's records end a value with a repeat count).
bool StandsAlone(std::string_view raw, std::size_t position, std::size_t length, Encoding kind,
                 bool binary = false);

// The hit lies inside "Patient" or "ID" and the digits that follow, in any letter case: a
// generated identity or a number of the run.
bool InsideGeneratedIdentity(std::string_view folded, std::size_t position, std::size_t length,
                             Encoding kind);

} // namespace kestrin
