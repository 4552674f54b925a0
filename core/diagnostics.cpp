// Printing of the fatal-error and warning lines shared by the three programs.
#include "core/diagnostics.h"

#include <cerrno>
#include <cstring>

#include "core/status.h"

std::FILE* message_stream = stdout;
bool messages_enabled = true;

const char* system_error_text()
{
    return std::strerror(errno);
}

const char* read_failure_text(std::FILE* stream)
{
    return stream && std::ferror(stream) ? std::strerror(errno) : "unexpected end of file";
}

int read_failure_status(std::FILE* stream)
{
    return stream && std::ferror(stream) ? ZE_READ : ZE_EOF;
}

void print_fatal_lines(const char* tool, int status, const char* context)
{
    const int error_number = errno;
    if (status_has_system_text(status)) {
        std::fprintf(stderr, "%s error: %s\n", tool, std::strerror(error_number));
    }
    std::fprintf(message_stream, "%s error: %s (%s)\n", tool, status_message(status),
                 context ? context : "");
    std::fflush(message_stream);
}

void check_standard_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fatal_error(ZE_WRITE, "standard output");
    }
}

void print_warning_line(const char* tool, const char* first, const char* second)
{
    std::fprintf(message_stream, "%s warning: %s%s\n", tool, first ? first : "", second ? second : "");
}
