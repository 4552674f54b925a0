// The password prompt: keys from the console reader, Backspace and DEL edit the line,
// Enter ends it.
#include "tools/seal/password_prompt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/run/diagnostics.h"
#include "core/run/status.h"
#include "core/text/utf16_text.h"
#include "platform/platform.h"
#include "tools/seal/seal_diagnostics.h"

namespace {

constexpr int carriage_return = 13;
constexpr int line_feed = 10;
constexpr int backspace = 8;
constexpr int del = 127;

// Reads keys from `next_key` until a line end: bytes into a char buffer, UTF-16 units into
// a char16_t one, where a Backspace takes back a whole surrogate pair. Keys beyond the
// room are dropped, and so is a line end that finds no room, which marks the line as too
// long. The number of elements stored, or -1 when the console gives no more keys.
template <typename element>
long read_line(element* buffer, std::size_t size, int (*next_key)())
{
    std::size_t stored = 0;
    for (;;) {
        int key = next_key();
        if (key < 0) {
            return -1;
        }
        if (key == carriage_return) {
            key = line_feed;
        }
        if (key == backspace || key == del) {
            if (stored > 0) {
                buffer[--stored] = 0;
            }
            if constexpr (sizeof(element) == 2) {
                if (stored > 0 && buffer[stored - 1] >= 0xD800 && buffer[stored - 1] <= 0xDBFF) {
                    buffer[--stored] = 0;
                }
            }
            continue;
        }
        if (stored < size) {
            buffer[stored++] = static_cast<element>(key);
        }
        if (key == line_feed) {
            return static_cast<long>(stored);
        }
    }
}

// The typed units, without their line end, into `buffer` as UTF-8; false when that is
// longer than the buffer holds. The units are wiped either way.
bool store_typed_units(std::size_t count, char* buffer, std::size_t size)
{
    if (std::find(secrets.typed_units, secrets.typed_units + count, u'\0') != secrets.typed_units + count) {
        fatal_error(ZE_PARMS, "NUL byte in password");
    }
    std::size_t written = 0;
    const utf16_conversion result = utf16_to_utf8(secrets.typed_units, count, buffer, size, written);
    wipe_bytes(reinterpret_cast<char*>(secrets.typed_units), sizeof secrets.typed_units);
    if (result == utf16_conversion::lone_surrogate) {
        fatal_error(ZE_PARMS, "lone UTF-16 surrogate in password");
    }
    return result == utf16_conversion::converted;
}

// One typed line into `buffer`: the bytes as typed, or the UTF-16 units in UTF-8. The
// number of bytes stored, the line end last unless the line was too long, or -1 when the
// console gives no more keys.
long read_typed_line(char* buffer, std::size_t size, bool as_utf8)
{
    if (!as_utf8 || !console_text_keys_are_utf16()) {
        return read_line(buffer, size, console_key);
    }
    const std::size_t room = std::min(size, password_buffer_size);
    const long units = read_line(secrets.typed_units, room, console_text_key);
    if (units <= 0 || secrets.typed_units[units - 1] != u'\n') {
        wipe_bytes(reinterpret_cast<char*>(secrets.typed_units), sizeof secrets.typed_units);
        return units < 0 ? -1 : 0;
    }
    if (!store_typed_units(static_cast<std::size_t>(units - 1), buffer, size)) {
        return 0;
    }
    const std::size_t length = std::strlen(buffer);
    buffer[length] = static_cast<char>(line_feed);
    return static_cast<long>(length + 1);
}

}  // namespace

bool read_password(const char* prompt, char* buffer, std::size_t size, bool as_utf8)
{
    const char* notice = "";
    for (;;) {
        std::fprintf(stderr, "%s%s", notice, prompt);
        std::fflush(stderr);
        console_keys_begin();
        const long stored = read_typed_line(buffer, size, as_utf8);
        console_keys_end();
        std::fputc('\n', stderr);
        std::fflush(stderr);
        if (stored < 0) {
            wipe_bytes(buffer, size);
            return false;
        }
        if (stored > 0 && buffer[stored - 1] == line_feed) {
            // The password ends at its first NUL byte wherever it is used, so a typed one
            // would cut it short without a word.
            if (std::memchr(buffer, '\0', static_cast<std::size_t>(stored - 1))) {
                fatal_error(ZE_PARMS, "NUL byte in password");
            }
            buffer[stored - 1] = '\0';
            return true;
        }
        wipe_bytes(buffer, size);
        notice = "(line too long--try again)\n";
    }
}
