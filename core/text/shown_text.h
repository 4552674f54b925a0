// The escape form in which names and comments are shown and listed, and its reading back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether a character would act on a terminal or change how the text around it is shown
// rather than be seen: C0 controls, DEL, C1 controls, and the bidi and invisible format
// controls.
bool is_control_character(std::uint32_t code_point);

// Whether a text is shown as its own bytes: printable ASCII without a "#", as most names
// and messages are, so that callers can skip the escape and its copy.
bool shown_as_it_is(std::string_view text);

// A text of the local character set as it is shown: every character as itself but for
// controls, written "#Uxxxx" (four lower-case hex digits; "#U+xxxxxx" beyond U+FFFF), and
// bytes that are no character of the local set, written "#Xhh". A "#" that would read as
// the start of one of these forms is written "#U0023". shown_text_bytes() gives back the
// exact bytes for every text.
std::string shown_text(std::string_view text);

// The bytes that a shown text stands for: each escape form becomes the bytes of its
// character in the local set (or its byte), anything else stays as it is.
std::string shown_text_bytes(std::string_view shown);

// Appends the escape of one code point.
void append_code_point_escape(std::string& out, std::uint32_t code_point);
