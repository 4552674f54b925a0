// The ANSI code page as the local character set and the OEM code page, by the system's
// own conversions.
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/platform.h"

namespace {

// The bytes of the local characters of `local` as UTF-16, or empty for empty text.
std::wstring local_to_wide(std::string_view local)
{
    if (local.empty()) {
        return {};
    }
    const int size = static_cast<int>(local.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, local.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_ACP, 0, local.data(), size, wide.data(), units);
    }
    return wide;
}

// Converts one local character (`length` bytes at `text`) to the OEM code page and back;
// the OEM bytes, or nothing when the round trip does not give the same character (the
// OEM set lacks it, and the conversion put a look-alike or a default character there).
bool local_char_to_oem(const char* text, int length, std::string& oem)
{
    char converted[8];
    char back[8];
    CharToOemBuffA(text, converted, static_cast<DWORD>(length));
    OemToCharBuffA(converted, back, static_cast<DWORD>(length));
    if (std::string_view(back, static_cast<std::size_t>(length)) !=
        std::string_view(text, static_cast<std::size_t>(length))) {
        return false;
    }
    oem.append(converted, static_cast<std::size_t>(length));
    return true;
}

}  // namespace

int local_char_length(const char* text)
{
    if (text[0] == '\0') {
        return 1;
    }
    // CharNextA stops at a NUL, so a lead byte at the very end counts as one byte.
    const char* next = CharNextA(text);
    return next > text ? static_cast<int>(next - text) : 1;
}

bool wide_unit_to_local(std::uint32_t unit, std::string& out)
{
    const wchar_t wide = static_cast<wchar_t>(unit);
    char bytes[9];
    BOOL used_default = FALSE;
    // A UTF-8 ANSI code page takes no default-character report and has no form for a
    // lone surrogate.
    const bool utf8 = GetACP() == CP_UTF8;
    if (utf8 && unit >= 0xD800 && unit <= 0xDFFF) {
        return false;
    }
    const int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_COMPOSITECHECK, &wide, 1, bytes,
                                           sizeof bytes, nullptr, utf8 ? nullptr : &used_default);
    if (length <= 0 || used_default) {
        return false;
    }
    out.append(bytes, static_cast<std::size_t>(length));
    return true;
}

std::string oem_to_local(std::string_view oem)
{
    // Both code pages keep a character's byte count (double-byte systems use one code
    // page for both), so the result has the input's length.
    std::string local(oem.size(), '\0');
    if (!oem.empty()) {
        OemToCharBuffA(oem.data(), local.data(), static_cast<DWORD>(oem.size()));
    }
    return local;
}

std::string local_to_oem(std::string_view local, bool* lossy)
{
    const std::string text(local);
    std::string oem;
    oem.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        int length = text[i] == '\0' ? 1 : local_char_length(text.c_str() + i);
        if (i + static_cast<std::size_t>(length) > text.size()) {
            length = 1;
        }
        if (!local_char_to_oem(text.c_str() + i, length, oem)) {
            oem += '_';
            if (lossy) {
                *lossy = true;
            }
        }
        i += static_cast<std::size_t>(length);
    }
    return oem;
}

std::string local_to_utf8(std::string_view local)
{
    const std::wstring wide = local_to_wide(local);
    if (wide.empty()) {
        return {};
    }
    const int units = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), size, nullptr, nullptr);
    }
    return utf8;
}
