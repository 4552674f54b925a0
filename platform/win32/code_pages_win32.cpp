// The ANSI code page as the local character set and the OEM code page, by the system's
// own conversions through UTF-16.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/platform.h"
#include "platform/utf8_sequence.h"

namespace {

std::wstring to_wide(UINT code_page, std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), units);
    }
    return wide;
}

// `flags`, `missing` and `used_missing` as WideCharToMultiByte takes them.
std::string from_wide(UINT code_page, const std::wstring& wide, DWORD flags, const char* missing, BOOL* used_missing)
{
    if (wide.empty()) {
        return {};
    }
    const int units = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(code_page, flags, wide.data(), units, nullptr, 0, missing, used_missing);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(code_page, flags, wide.data(), units, text.data(), size, missing, used_missing);
    }
    return text;
}

// Whether `code_page` holds exactly the character `unit`, with its bytes then in `bytes`.
// No look-alike is taken (best fit), and the bytes must convert back to the same unit, so
// that neither a look-alike nor a default character that the report misses passes.
bool exact_bytes(UINT code_page, wchar_t unit, DWORD flags, char (&bytes)[9], int& length)
{
    BOOL used_default = FALSE;
    length = WideCharToMultiByte(code_page, flags | WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, sizeof bytes, nullptr,
                                 &used_default);
    wchar_t back[2];
    return length > 0 && !used_default &&
           MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, length, back, 2) == 1 && back[0] == unit;
}

// A character that the OEM code page holds and the ANSI code page lacks: in local text it
// stands as its "#U" escape, which turns back into the character when the text is converted
// to the OEM code page, so an unchanged name or comment keeps its bytes.
bool only_in_oem(wchar_t unit)
{
    std::string local;
    char bytes[9];
    int length = 0;
    return !wide_unit_to_local(unit, local) && exact_bytes(CP_OEMCP, unit, 0, bytes, length);
}

// The value of `count` lowercase hex digits from text[first]; false where one is not.
template <typename Text>
bool read_hex_digits(const Text& text, std::size_t first, std::size_t count, std::uint32_t& value)
{
    value = 0;
    for (std::size_t k = first; k < first + count; ++k) {
        const auto c = static_cast<unsigned>(text[k]);
        if (c >= '0' && c <= '9') {
            value = value * 16 + (c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = value * 16 + (c - 'a' + 10);
        } else {
            return false;
        }
    }
    return true;
}

// The unit that the escape "#U" and four lowercase hex digits at text[at] stands for, or 0
// where there is none: a character only the OEM code page holds, or "#" itself, which is
// written so where it would otherwise read as the start of such an escape.
template <typename Text>
wchar_t escaped_unit(const Text& text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '#' || text[at + 1] != 'U') {
        return 0;
    }
    std::uint32_t value = 0;
    if (!read_hex_digits(text, at + 2, 4, value)) {
        return 0;
    }
    const auto unit = static_cast<wchar_t>(value);
    return unit == L'#' || only_in_oem(unit) ? unit : 0;
}

void append_escape(std::string& out, wchar_t unit)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "#U%04x", static_cast<unsigned>(unit));
    out += escape;
}

}  // namespace

int local_char_length(const char* text)
{
    // A lead byte just before the terminating NUL is a character of its own.
    return IsDBCSLeadByte(static_cast<BYTE>(text[0])) && text[1] != '\0' ? 2 : 1;
}

bool wide_unit_to_local(std::uint32_t unit, std::string& out)
{
    const auto wide = static_cast<wchar_t>(unit);
    char bytes[9];
    int length = 0;
    // A UTF-8 ANSI code page holds every character but a lone surrogate, and its conversion
    // takes neither flags nor a default-character report.
    if (GetACP() == CP_UTF8) {
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;
        }
        length = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, bytes, sizeof bytes, nullptr, nullptr);
    } else if (!exact_bytes(CP_ACP, wide, WC_COMPOSITECHECK | WC_DEFAULTCHAR, bytes, length)) {
        return false;
    }
    if (length <= 0) {
        return false;
    }
    out.append(bytes, static_cast<std::size_t>(length));
    return true;
}

bool code_point_to_local(std::uint32_t code_point, std::string& out)
{
    if (code_point <= 0xFFFF) {
        return wide_unit_to_local(code_point, out);
    }
    // A character beyond U+FFFF is a pair of UTF-16 units, which only a UTF-8 ANSI code page
    // holds.
    if (code_point > 0x10FFFF || GetACP() != CP_UTF8) {
        return false;
    }
    const std::uint32_t offset = code_point - 0x10000;
    const wchar_t pair[2] = {static_cast<wchar_t>(0xD800 + (offset >> 10)),
                             static_cast<wchar_t>(0xDC00 + (offset & 0x3FF))};
    char bytes[9];
    const int length = WideCharToMultiByte(CP_UTF8, 0, pair, 2, bytes, sizeof bytes, nullptr, nullptr);
    if (length <= 0) {
        return false;
    }
    out.append(bytes, static_cast<std::size_t>(length));
    return true;
}

// A character only where its bytes decode to one unit that converts back to the same
// bytes: a byte that the code page leaves undefined, or a lead byte whose trail byte does
// not fit, is no character, so the caller shows its bytes as they are.
local_char local_char_at(std::string_view text, std::size_t at)
{
    local_char found;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t left = text.size() - at;
    if (GetACP() == CP_UTF8) {
        found.length = utf8_sequence_length(bytes, left, found.code_point);
        return found;
    }
    if (left == 0) {
        return found;
    }
    const std::size_t length = IsDBCSLeadByte(bytes[0]) ? 2 : 1;
    if (left < length) {
        return found;
    }
    const std::string_view character(reinterpret_cast<const char*>(bytes), length);
    wchar_t units[2];
    const int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, character.data(), static_cast<int>(length),
                                          units, 2);
    std::string back;
    if (count != 1 || !wide_unit_to_local(units[0], back) || back != character) {
        return found;
    }
    found.length = length;
    found.code_point = units[0];
    return found;
}

// Exact characters only: one that the ANSI code page lacks becomes its "#U" escape, as in
// names read from UTF-8, and comes back from local_to_oem as it was.
std::string oem_to_local(std::string_view oem)
{
    const std::wstring wide = to_wide(CP_OEMCP, oem);
    std::string local;
    local.reserve(oem.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t unit = wide[i];
        if (unit == L'#' && escaped_unit(wide, i) != 0) {
            append_escape(local, unit);
        } else if (!wide_unit_to_local(unit, local)) {
            append_escape(local, unit);
        }
    }
    return local;
}

// No look-alikes: a character the OEM code page lacks becomes "_", so that it is never
// mistaken for the character it resembles. The escapes that oem_to_local writes become
// their characters again.
std::string local_to_oem(std::string_view local, bool* lossy)
{
    std::wstring wide;
    std::size_t plain = 0;  // start of the bytes not yet converted
    for (std::size_t i = 0; i < local.size();) {
        if (const wchar_t unit = escaped_unit(local, i)) {
            wide += to_wide(CP_ACP, local.substr(plain, i - plain));
            wide += unit;
            i += 6;
            plain = i;
        } else {
            // The trail byte of a double-byte character is never taken for a "#".
            i += IsDBCSLeadByte(static_cast<BYTE>(local[i])) && i + 1 < local.size() ? 2 : 1;
        }
    }
    wide += to_wide(CP_ACP, local.substr(plain));
    BOOL used_missing = FALSE;
    std::string oem = from_wide(CP_OEMCP, wide, WC_NO_BEST_FIT_CHARS, "_", &used_missing);
    if (used_missing && lossy) {
        *lossy = true;
    }
    return oem;
}

namespace {

// The code point of the escape "#U" and four, or "#U+" and six, lowercase hex digits at
// text[at] that stands for a character the ANSI code page lacks, with the escape's length;
// 0 where there is none.
std::uint32_t escaped_missing_character(std::string_view text, std::size_t at, std::size_t& length)
{
    if (at + 6 > text.size() || text[at] != '#' || text[at + 1] != 'U') {
        return 0;
    }
    const bool long_form = text[at + 2] == '+';
    const std::size_t digits = long_form ? 6 : 4;
    const std::size_t first = at + (long_form ? 3 : 2);
    if (first + digits > text.size()) {
        return 0;
    }
    std::uint32_t value = 0;
    if (!read_hex_digits(text, first, digits, value)) {
        return 0;
    }
    std::string held;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || code_point_to_local(value, held)) {
        return 0;
    }
    length = first + digits - at;
    return value;
}

}  // namespace

// A new name holds the escapes of the characters that the ANSI code page lacks, as typed in
// a rename line: in UTF-8 they are those characters.
std::string local_to_utf8(std::string_view local)
{
    std::wstring wide;
    std::size_t plain = 0;  // start of the bytes not yet converted
    for (std::size_t i = 0; i < local.size();) {
        std::size_t length = 0;
        if (const std::uint32_t value = escaped_missing_character(local, i, length)) {
            wide += to_wide(CP_ACP, local.substr(plain, i - plain));
            if (value > 0xFFFF) {
                wide += static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10));
                wide += static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
            } else {
                wide += static_cast<wchar_t>(value);
            }
            i += length;
            plain = i;
        } else {
            i += IsDBCSLeadByte(static_cast<BYTE>(local[i])) && i + 1 < local.size() ? 2 : 1;
        }
    }
    wide += to_wide(CP_ACP, local.substr(plain));
    return from_wide(CP_UTF8, wide, 0, nullptr, nullptr);
}
