// UTF-8 decoding and the conversion of UTF-8 names into the local character set.
#include "core/text_convert.h"

#include <cstdio>

#include "core/memory_context.h"
#include "platform/platform.h"

// Turns UTF-8 names into local text in two steps: the bytes are decoded to a vector of code points
// ended by 0, then each is converted, escaped or replaced. One function checks a sequence's
// length, the next decodes it and advances the caller's pointer, and the string decoder repeats
// that up to the terminator. A malformed sequence before it leaves no result at all, while a
// character the local set lacks still gives text.
int utf8_char_length(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    const auto first = static_cast<unsigned char>(text[0]);
    int length;
    if (first < 0x80) {
        length = 1;
    } else if (first < 0xC0) {
        return -1;
    } else if (first < 0xE0) {
        length = 2;
    } else if (first < 0xF0) {
        length = 3;
    } else if (first < 0xF8) {
        length = 4;
    } else if (first < 0xFC) {
        length = 5;
    } else if (first < 0xFE) {
        length = 6;
    } else {
        return -1;
    }
    // Stops at the first byte that is no continuation, so nothing past a NUL is read.
    for (int k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
            return -1;
        }
    }
    return length;
}

long utf8_next_char(const char*& text)
{
    const int length = utf8_char_length(text);
    // On failure the caller's pointer has not moved.
    if (length < 0) {
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // The shift leaves the lead byte's payload bits: for E2 82 AC the mask is 0x0F, giving 2, then
    // 0x82, then 0x20AC.
    long value = length == 1 ? bytes[0] : bytes[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        value = (value << 6) + (bytes[k] & 0x3F);
    }
    text += length;
    return value;
}

std::optional<std::vector<std::uint32_t>> utf8_to_wide_string(const char* text)
{
    memory_context guard("utf8_to_wide_string");
    std::size_t count = 0;
    // This pass validates and counts, so the second one needs no failure check.
    for (const char* p = text;;) {
        const long value = utf8_next_char(p);
        if (value < 0) {
            return std::nullopt;
        }
        if (value == 0) {
            break;
        }
        ++count;
    }
    std::vector<std::uint32_t> wide;
    wide.reserve(count + 2);
    for (const char* p = text;;) {
        const long value = utf8_next_char(p);
        wide.push_back(static_cast<std::uint32_t>(value));
        if (value == 0) {
            break;
        }
    }
    return wide;
}

std::string wide_char_to_escape_string(std::uint32_t code_point)
{
    memory_context guard("wide_char_to_escape_string");
    char text[8];
    // Two masked bytes keep the result at six characters and a NUL, within the buffer: 0x20AC
    // gives "#U20ac".
    std::snprintf(text, sizeof text, "#U%02x%02x", static_cast<unsigned>((code_point >> 8) & 0xFF),
                  static_cast<unsigned>(code_point & 0xFF));
    return text;
}

std::string wide_to_local_string(const std::vector<std::uint32_t>& wide)
{
    memory_context guard("wide_to_local_string");
    std::string local;
    local.reserve(wide.size() * 3);
    for (const std::uint32_t code_point : wide) {
        if (code_point == 0) {
            break;
        }
        // Tested first because the escape holds only four digits.
        if (code_point > 0xFFFF) {
            local += '_';
        } else if (!wide_unit_to_local(code_point, local)) {
            // The failed conversion appended nothing, so the escape stands alone.
            local += wide_char_to_escape_string(code_point);
        }
    }
    return local;
}

std::optional<std::string> utf8_to_local_string(const char* text)
{
    const auto wide = utf8_to_wide_string(text);
    if (!wide) {
        return std::nullopt;
    }
    return wide_to_local_string(*wide);
}
