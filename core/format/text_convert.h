// UTF-8 decoding and the conversion of UTF-8 names into the local character set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Length (1 to 4) of the well-formed UTF-8 sequence at `text`, or -1 when it is not one
// (overlong, a surrogate, beyond U+10FFFF, cut short, or null).
int utf8_char_length(const char* text);

// Code point of the sequence at `text`, which is moved past it; -1 when not valid.
long utf8_next_char(const char*& text);

// The code points of a NUL-terminated UTF-8 text, ended by 0; none when not valid.
std::optional<std::vector<std::uint32_t>> utf8_to_wide_string(const char* text);

// Local text of code points ended by 0: a character the local set lacks becomes its
// "#Uxxxx" escape ("#U+xxxxxx" beyond U+FFFF).
std::string wide_to_local_string(const std::vector<std::uint32_t>& wide);

// "#U" and four lower-case hex digits of a code point up to U+FFFF.
std::string wide_char_to_escape_string(std::uint32_t code_point);

// UTF-8 text (up to its first NUL) in the local character set; none when not valid UTF-8.
std::optional<std::string> utf8_to_local_string(const char* text);
