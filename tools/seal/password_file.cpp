// The password from a file or a descriptor: the first line, read byte by byte straight into
// the password buffer, so that no stream buffer keeps a copy of it.
#include "tools/seal/password_file.h"

#include <cerrno>
#include <cstring>

#include "core/run/diagnostics.h"
#include "core/run/status.h"
#include "platform/platform.h"
#include "tools/seal/seal_diagnostics.h"

namespace {

// The fatal line's context is built from the name the user gave.
[[noreturn]] void refuse(char* buffer, std::size_t size, const std::string& message)
{
    wipe_bytes(buffer, size);
    fatal_error_with(ZE_PARMS, message);
}

std::string source_name(const password_source& source)
{
    if (source.from == password_source::kind::descriptor) {
        return "password descriptor " + source.argument;
    }
    return source.argument == "-" ? std::string("password from standard input")
                                  : "password file " + source.argument;
}

// The descriptor number of --password-fd: decimal digits only.
int descriptor_number(const password_source& source, char* buffer, std::size_t size)
{
    const std::string& text = source.argument;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > 1000000) {
            value = -1;
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (text.empty() || value < 0 || value > 1000000) {
        refuse(buffer, size, "invalid descriptor number for --password-fd: " + text);
    }
    return static_cast<int>(value);
}

}  // namespace

void read_password_source(const password_source& source, char* buffer, std::size_t size)
{
    wipe_bytes(buffer, size);
    const std::string name = source_name(source);
    int descriptor = 0;
    bool opened = false;
    if (source.from == password_source::kind::descriptor) {
        descriptor = descriptor_number(source, buffer, size);
    } else if (source.argument != "-") {
        descriptor = descriptor_open_read(source.argument.c_str());
        if (descriptor < 0) {
            refuse(buffer, size, name + ": " + std::strerror(errno));
        }
        opened = true;
    }
    // A terminal would show the password as it is typed; the prompt reads it without echo.
    if (descriptor_is_terminal(descriptor)) {
        if (opened) {
            descriptor_close(descriptor);
        }
        refuse(buffer, size, name + " is a terminal, which would show it: leave the option out to be asked for it");
    }
    // Up to the first line end and no further, so that the rest of standard input or of
    // the descriptor stays unread. The room holds the longest password and a CR.
    std::size_t stored = 0;
    int byte = 0;
    bool nul = false;
    for (;;) {
        byte = descriptor_read_byte(descriptor);
        if (byte < 0 || byte == '\n' || stored == size) {
            break;
        }
        nul = nul || byte == 0;
        buffer[stored++] = static_cast<char>(byte);
    }
    const int error_number = errno;
    if (opened) {
        descriptor_close(descriptor);
    }
    if (byte == -2) {
        refuse(buffer, size, name + ": " + std::strerror(error_number));
    }
    if (byte == -1 && stored == 0) {
        refuse(buffer, size, name + " holds no line");
    }
    if (stored > 0 && buffer[stored - 1] == '\r' && byte == '\n') {
        --stored;
    }
    if (stored >= size) {
        refuse(buffer, size, "password longer than " + std::to_string(size - 1) + " characters");
    }
    if (nul) {
        refuse(buffer, size, "NUL byte in password");
    }
    if (stored == 0) {
        refuse(buffer, size, "zero length password not allowed");
    }
    buffer[stored] = '\0';
}
