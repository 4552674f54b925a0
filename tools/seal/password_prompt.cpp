// The password prompt: keys from the console reader, Backspace and DEL edit the line,
// Enter ends it.
#include "tools/seal/password_prompt.h"

#include <cstdio>
#include <cstring>

#include "core/run/diagnostics.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/seal/seal_diagnostics.h"

namespace {

constexpr int carriage_return = 13;
constexpr int line_feed = 10;
constexpr int backspace = 8;
constexpr int del = 127;

// Reads keys until a line end. Keys beyond the room are dropped, and so is a line end
// that finds no room, which marks the line as too long. The number of bytes stored, or
// -1 when the console gives no more keys.
long read_line(char* buffer, std::size_t size)
{
    std::size_t stored = 0;
    for (;;) {
        int key = console_key();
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
            continue;
        }
        if (stored < size) {
            buffer[stored++] = static_cast<char>(key);
        }
        if (key == line_feed) {
            return static_cast<long>(stored);
        }
    }
}

}  // namespace

bool read_password(const char* prompt, char* buffer, std::size_t size)
{
    const char* notice = "";
    for (;;) {
        std::fprintf(stderr, "%s%s", notice, prompt);
        std::fflush(stderr);
        console_keys_begin();
        const long stored = read_line(buffer, size);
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
