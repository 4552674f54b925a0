// The ANSI code page as the local character set and the OEM code page, by the system's
// own conversions through UTF-16.
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/platform.h"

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

}  // namespace

int local_char_length(const char* text)
{
    // A lead byte just before the terminating NUL is a character of its own.
    return IsDBCSLeadByte(static_cast<BYTE>(text[0])) && text[1] != '\0' ? 2 : 1;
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

// As the system's OEM-to-ANSI conversion does it: a character the ANSI code page lacks
// becomes its closest look-alike there, or the default character.
std::string oem_to_local(std::string_view oem)
{
    return from_wide(CP_ACP, to_wide(CP_OEMCP, oem), 0, nullptr, nullptr);
}

// No look-alikes: a character the OEM code page lacks becomes "_", so that it is never
// mistaken for the character it resembles.
std::string local_to_oem(std::string_view local, bool* lossy)
{
    BOOL used_missing = FALSE;
    std::string oem = from_wide(CP_OEMCP, to_wide(CP_ACP, local), WC_NO_BEST_FIT_CHARS, "_", &used_missing);
    if (used_missing && lossy) {
        *lossy = true;
    }
    return oem;
}

std::string local_to_utf8(std::string_view local)
{
    return from_wide(CP_UTF8, to_wide(CP_ACP, local), 0, nullptr, nullptr);
}
