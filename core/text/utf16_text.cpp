// UTF-16 code units turned into UTF-8, with the room checked before every byte.
#include "core/text/utf16_text.h"

namespace {

bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::size_t utf8_length(char32_t code_point)
{
    return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

// The UTF-8 bytes of one code point, written straight into the caller's buffer: a password
// leaves no copy of its own anywhere else.
void put_utf8(char32_t code_point, std::size_t length, char* out)
{
    static constexpr unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (std::size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (code_point & 0x3F));
        code_point >>= 6;
    }
    out[0] = static_cast<char>(lead[length] | code_point);
}

}  // namespace

utf16_conversion utf16_to_utf8(const char16_t* units, std::size_t count, char* out, std::size_t room,
                               std::size_t& written)
{
    written = 0;
    for (std::size_t at = 0; at < count; ++at) {
        char32_t code_point = units[at];
        if (is_low_surrogate(code_point)) {
            return utf16_conversion::lone_surrogate;
        }
        if (is_high_surrogate(code_point)) {
            if (at + 1 == count || !is_low_surrogate(units[at + 1])) {
                return utf16_conversion::lone_surrogate;
            }
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[++at] - 0xDC00);
        }
        const std::size_t length = utf8_length(code_point);
        // One byte of the room stays for the terminating zero.
        if (room == 0 || length > room - 1 - written) {
            return utf16_conversion::too_long;
        }
        put_utf8(code_point, length, out + written);
        written += length;
    }
    if (room == 0) {
        return utf16_conversion::too_long;
    }
    out[written] = '\0';
    return utf16_conversion::converted;
}
