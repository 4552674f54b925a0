// The message stream's services below the end of a run: the system's error texts, held
// warnings and the flush of a line that must be seen at once.
#include "core/run/diagnostics.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/run/progress.h"
#include "core/run/status.h"

const char* system_error_text()
{
    return std::strerror(errno);
}

const char* read_failure_text(std::FILE* stream)
{
    return stream && std::ferror(stream) ? std::strerror(errno) : "unexpected end of file";
}

status_code read_failure_status(std::FILE* stream)
{
    return stream && std::ferror(stream) ? ZE_READ : ZE_EOF;
}

void warnings_hold(std::string& held)
{
    held.clear();
    run.warning_capture = &held;
    run.warnings_held = true;
}

void warnings_release()
{
    if (!run.warnings_held) {
        return;
    }
    run.warnings_held = false;
    if (const std::string* held = run.warning_capture) {
        run.warning_capture = nullptr;
        const std::string& lines = *held;
        if (!lines.empty()) {
            progress_erase();
            std::fwrite(lines.data(), 1, lines.size(), run.message_stream);
            flush_line(run.message_stream);
        }
    }
}

void warnings_drop()
{
    run.warning_capture = nullptr;
    run.warnings_held = false;
}

void flush_line(std::FILE* stream)
{
    const int error_number = errno;
    errno = 0;
    if (std::fflush(stream) != 0 && stream == stdout && run.standard_output_error == 0) {
        run.standard_output_error = errno != 0 ? errno : EIO;
    }
    errno = error_number;
}
