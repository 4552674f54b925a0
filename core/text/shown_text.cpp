// The escape form in which names and comments are shown and listed, and its reading back.
#include "core/text/shown_text.h"

#include <cstdio>

#include "platform/platform.h"

// Names in memory are in the local character set. Where that set lacks a character (a
// Windows code page, for a name read from UTF-8 or the OEM code page), the name holds the
// character's escape form "#Uxxxx" in its place, and the writers turn it back. So the one
// escape form serves both: an escape of a character that the local set lacks stands for
// itself, in memory as in what is shown, while an escape of a character the set holds is
// always read as that character's bytes. A "#" in a name that happens to start a form is
// shown as "#U0023", so that it reads back as the "#" it is. On a UTF-8 local set every
// character is held, and only controls, bytes that are not UTF-8 and such a "#" are
// escaped.

namespace {

enum class form_kind { none, code_point, byte };

struct escape_form {
    form_kind kind = form_kind::none;
    std::size_t length = 0;
    std::uint32_t value = 0;
};

bool read_hex(std::string_view text, std::size_t at, std::size_t digits, std::uint32_t& value)
{
    if (at + digits > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t k = at; k < at + digits; ++k) {
        const char c = text[k];
        if (c >= '0' && c <= '9') {
            value = value * 16 + static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = value * 16 + static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
            return false;
        }
    }
    return true;
}

// The escape form that starts at text[at] (a "#"), by its letters alone.
escape_form form_at(std::string_view text, std::size_t at)
{
    escape_form form;
    if (at + 1 >= text.size()) {
        return form;
    }
    if (text[at + 1] == 'X' && read_hex(text, at + 2, 2, form.value)) {
        form.kind = form_kind::byte;
        form.length = 4;
    } else if (text[at + 1] == 'U' && at + 2 < text.size() && text[at + 2] == '+' &&
               read_hex(text, at + 3, 6, form.value)) {
        form.kind = form_kind::code_point;
        form.length = 9;
    } else if (text[at + 1] == 'U' && read_hex(text, at + 2, 4, form.value)) {
        form.kind = form_kind::code_point;
        form.length = 6;
    }
    return form;
}

// The escape of a character that the local set lacks is kept as it stands.
bool stands_for_itself(const escape_form& form)
{
    std::string bytes;
    return form.kind == form_kind::code_point && !code_point_to_local(form.value, bytes);
}

bool shown_as_itself(unsigned char c)
{
    return c >= 0x20 && c < 0x7F && c != '#';
}

void append_byte_escape(std::string& out, unsigned char byte)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "#X%02x", static_cast<unsigned>(byte));
    out += escape;
}

}  // namespace

bool is_control_character(std::uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_code_point_escape(std::string& out, std::uint32_t code_point)
{
    char escape[16];
    std::snprintf(escape, sizeof escape, code_point > 0xFFFF ? "#U+%06x" : "#U%04x", static_cast<unsigned>(code_point));
    out += escape;
}

bool shown_as_it_is(std::string_view text)
{
    for (const char c : text) {
        if (!shown_as_itself(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string shown_text(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (shown_as_itself(c)) {
            shown += static_cast<char>(c);
            ++at;
            continue;
        }
        if (c == '#') {
            const escape_form form = form_at(text, at);
            if (form.kind == form_kind::none) {
                shown += '#';
                ++at;
            } else if (stands_for_itself(form)) {
                shown.append(text.substr(at, form.length));
                at += form.length;
            } else {
                shown += "#U0023";
                ++at;
            }
            continue;
        }
        const local_char character = local_char_at(text, at);
        if (character.length == 0) {
            append_byte_escape(shown, c);
            ++at;
        } else if (is_control_character(character.code_point)) {
            append_code_point_escape(shown, character.code_point);
            at += character.length;
        } else {
            shown.append(text.substr(at, character.length));
            at += character.length;
        }
    }
    return shown;
}

std::string shown_text_bytes(std::string_view shown)
{
    std::string bytes;
    bytes.reserve(shown.size());
    for (std::size_t at = 0; at < shown.size();) {
        const escape_form form = shown[at] == '#' ? form_at(shown, at) : escape_form{};
        if (form.kind == form_kind::byte) {
            bytes += static_cast<char>(form.value);
        } else if (form.kind == form_kind::code_point) {
            if (!code_point_to_local(form.value, bytes)) {
                bytes.append(shown.substr(at, form.length));
            }
        } else {
            bytes += shown[at];
            ++at;
            continue;
        }
        at += form.length;
    }
    return bytes;
}
