// IBM code page 437, the OEM character set, converted to and from UTF-8 by table.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

// Unicode values of the bytes 0x80 to 0xFF; 0x00 to 0x7F map to themselves.
constexpr std::uint16_t upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code point of the well-formed UTF-8 sequence at text[i] (of `length` bytes, already
// checked by utf8_sequence_length), for the code points a code page can hold.
std::uint32_t decode_utf8(std::string_view text, std::size_t i, int length)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k])); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// Length of the UTF-8 sequence at text[i] of at most four bytes, or 0 when none starts there.
int utf8_sequence_length(std::string_view text, std::size_t i)
{
    const auto first = static_cast<unsigned char>(text[i]);
    const int length = first < 0x80 ? 1 : first >= 0xC2 && first < 0xE0 ? 2 : first >= 0xE0 && first < 0xF0 ? 3
                       : first >= 0xF0 && first < 0xF5                     ? 4
                                                                           : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// The code page 437 byte of a code point, or -1 when the code page lacks it.
int oem_byte(std::uint32_t code_point)
{
    if (code_point < 0x80) {
        return static_cast<int>(code_point);
    }
    for (int b = 0; b < 128; ++b) {
        if (upper_half[b] == code_point) {
            return 0x80 + b;
        }
    }
    return -1;
}

}  // namespace

std::string oem_to_local(std::string_view oem)
{
    std::string local;
    local.reserve(oem.size() + oem.size() / 2);
    for (const char c : oem) {
        const auto byte = static_cast<unsigned char>(c);
        // Every value of the table is a character of the basic plane, so this never fails.
        static_cast<void>(wide_unit_to_local(byte < 0x80 ? byte : upper_half[byte - 0x80], local));
    }
    return local;
}

std::string local_to_oem(std::string_view local, bool* lossy)
{
    std::string oem;
    oem.reserve(local.size());
    for (std::size_t i = 0; i < local.size();) {
        const int length = utf8_sequence_length(local, i);
        const int byte = length == 0 ? -1 : oem_byte(decode_utf8(local, i, length));
        if (byte < 0) {
            oem += '_';
            if (lossy) {
                *lossy = true;
            }
        } else {
            oem += static_cast<char>(byte);
        }
        i += static_cast<std::size_t>(length == 0 ? 1 : length);
    }
    return oem;
}
