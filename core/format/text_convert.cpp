// UTF-8 decoding and the conversion of UTF-8 names into the local character set.
#include "core/format/text_convert.h"

#include <cstdio>

#include "core/run/memory_context.h"
#include "core/text/shown_text.h"
#include "platform/platform.h"
#include "platform/utf8_sequence.h"

// Decodes UTF-8 one sequence at a time and rebuilds names in the local character set. Control runs
// from utf8_to_local_string through a vector of code points ended by 0, and one malformed sequence
// anywhere makes the whole conversion return nothing. A character the local set lacks does not
// fail it but becomes an escape. The terminating NUL counts as a sequence of length 1, which lets
// the decoding loops see a 0 and stop.
int utf8_char_length(const char* text)
{
    if (text == nullptr) {
        return -1;
    }
    // The bytes up to the terminating NUL, of which a sequence takes at most four, so that
    // nothing past the NUL is read.
    std::size_t left = 0;
    while (left < 4 && text[left] != '\0') {
        ++left;
    }
    if (left == 0) {
        return 1;
    }
    std::uint32_t code_point = 0;
    const std::size_t length = utf8_sequence_length(reinterpret_cast<const unsigned char*>(text), left, code_point);
    return length == 0 ? -1 : static_cast<int>(length);
}

long utf8_next_char(const char*& text)
{
    const int length = utf8_char_length(text);
    if (length < 0) {
        return -1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // The shifted mask strips the length marker from the lead byte: 0x1F, 0x0F and 0x07 for
    // lengths 2, 3 and 4. For E2 82 AC the lead gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44
    // = 8364, which is U+20AC.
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
    // The first pass has validated everything up to the NUL, so no -1 can reach the cast here. The
    // final 0 is pushed before the loop ends.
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
    // The masks hold each half to two digits, so the text is six characters and a NUL and fits the
    // buffer: 0x20AC gives "#U20ac".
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
        if (code_point_to_local(code_point, local)) {
            continue;
        }
        if (code_point > 0xFFFF) {
            append_code_point_escape(local, code_point);
        } else {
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
