// The POSIX platform layer: UTF-8 as the local character set, 64-bit seeks, signals.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/utf8_sequence.h"

int local_char_length(const char* text)
{
    const auto first = static_cast<unsigned char>(text[0]);
    const int length = first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : first < 0xF8 ? 4 : 1;
    for (int k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
            return 1;  // not a whole sequence: step over the one byte
        }
    }
    return length;
}

bool wide_unit_to_local(std::uint32_t unit, std::string& out)
{
    // A lone surrogate has no UTF-8 form: the caller writes its escape instead.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return false;
    }
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
    return true;
}

local_char local_char_at(std::string_view text, std::size_t at)
{
    local_char found;
    found.length = utf8_sequence_length(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at,
                                        found.code_point);
    return found;
}

bool code_point_to_local(std::uint32_t code_point, std::string& out)
{
    if (code_point <= 0xFFFF) {
        return wide_unit_to_local(code_point, out);
    }
    if (code_point > 0x10FFFF) {
        return false;
    }
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
    return true;
}

std::string local_to_utf8(std::string_view local)
{
    return std::string(local);
}

int file_seek(std::FILE* stream, std::int64_t offset, int origin)
{
    if (origin == SEEK_SET && offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return ::fseeko(stream, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

std::int64_t file_tell(std::FILE* stream)
{
    return static_cast<std::int64_t>(::ftello(stream));
}

const char* system_name()
{
    return "Linux";
}

// Besides the interrupt, termination and fault signals, those that end a process by default
// when another process, a timer or a limit sends them take the clean-up path too, so that
// none leaves a temporary archive or a cut piece behind.
void install_interrupt_handler(void (*handler)(int))
{
    static const int signals[] = {SIGINT, SIGTERM, SIGABRT, SIGHUP,  SIGQUIT,   SIGILL,  SIGSEGV,
                                  SIGBUS, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // While the clean-up runs, no second signal may start it again.
    for (const int number : signals) {
        sigaddset(&action.sa_mask, number);
    }
    for (const int number : signals) {
        sigaction(number, &action, nullptr);
    }
    // A write to a pipe whose reader has gone, or beyond the file-size limit, then fails
    // with an error that the writer reports, instead of ending the process where it stands.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int file_descriptor(std::FILE* stream)
{
    return stream ? ::fileno(stream) : -1;
}

void signal_safe_write(int descriptor, const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(descriptor, text, left);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

void signal_safe_close(int descriptor)
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

void signal_safe_erase(const char* path)
{
    if (path && *path) {
        ::unlink(path);
    }
}

void signal_safe_truncate(int descriptor, std::uint64_t length)
{
    if (descriptor >= 0) {
        static_cast<void>(::ftruncate(descriptor, static_cast<off_t>(length)));
    }
}

void signal_safe_exit(int status)
{
    ::_exit(status);
}

void end_process(int status)
{
    std::exit(status);
}
