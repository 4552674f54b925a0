// UTF-16 code units, as the Windows console gives typed text, turned into UTF-8.
#pragma once

#include <cstddef>

// What became of a conversion into a buffer of fixed room.
enum class utf16_conversion { converted, too_long, lone_surrogate };

// Writes the UTF-8 form of `count` code units into `out` with a terminating zero, using at
// most `room` bytes in all; `written` gets the bytes before the zero. A high surrogate
// without its low one, or a low one alone, is refused (lone_surrogate): it names no
// character, and no other program would derive the same bytes from it. Nothing but the
// converted bytes is written into `out`; on a refusal its contents are undefined, and the
// caller wipes it.
utf16_conversion utf16_to_utf8(const char16_t* units, std::size_t count, char* out, std::size_t room,
                               std::size_t& written);
