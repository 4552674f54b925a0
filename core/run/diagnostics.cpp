// The message stream's services: the system's error texts, held warnings and the checks of
// standard output.
#include "core/run/diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/run/interrupts.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "platform/platform.h"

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

void fatal_error_with(status_code status, std::string context)
{
    run.fatal_context = std::move(context);
    fatal_error(status, run.fatal_context.c_str());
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
    if (std::string* held = run.warning_capture) {
        run.warning_capture = nullptr;
        if (!held->empty()) {
            progress_erase();
            std::fwrite(held->data(), 1, held->size(), run.message_stream);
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

void check_standard_output()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return;
    }
    // A write that failed earlier left its error number behind long ago, unless a flush
    // kept it.
    const int kept = run.standard_output_error;
    standard_output_failed(kept != 0 ? kept : errno != 0 ? errno : EIO);
}

void standard_output_failed(int error_number)
{
    // The error line would go the same way where standard output carries the messages.
    run.message_stream = stderr;
    interrupt_messages_follow();
    errno = error_number;
    fatal_error(ZE_WRITE, "standard output");
}

void exit_after_text()
{
    check_standard_output();
    end_process(ZE_OK);
}
