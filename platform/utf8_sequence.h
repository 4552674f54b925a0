// The strict UTF-8 decoding of one character, shared by the core and the platform layers.
#pragma once

#include <cstddef>
#include <cstdint>

// Length (1 to 4) of the well-formed UTF-8 sequence at `bytes`, of which `left` bytes are
// there, with its code point in `code_point`; 0 when the bytes there are not one. Overlong
// forms, surrogates, values beyond U+10FFFF and the old 5- and 6-byte forms are not UTF-8:
// decoding them would let C0 80 stand for a NUL that ends a name early, or C0 9B for an
// escape byte that no check for control bytes sees.
inline std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t left, std::uint32_t& code_point)
{
    if (left == 0) {
        return 0;
    }
    const unsigned first = bytes[0];
    if (first < 0x80) {
        code_point = first;
        return 1;
    }
    std::size_t length;
    std::uint32_t value;
    std::uint32_t least;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2, value = first & 0x1F, least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, value = first & 0x0F, least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, value = first & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (left < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (bytes[k] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    code_point = value;
    return length;
}
