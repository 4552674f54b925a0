// Printing of the fatal-error and warning lines shared by the three programs.
#include "core/diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/interrupts.h"
#include "core/progress.h"
#include "core/shown_text.h"
#include "core/status.h"
#include "platform/platform.h"

namespace {

// What a message quotes (a name, a comment, a path) is shown inert, in the escape form of
// the listing. A text that needs no escape is used as it is, without an allocation, which a
// line about exhausted memory could not make. A message's own text may end in a line end
// (`final_line_end`), which stays.
const char* inert(const char* text, std::string& room, bool final_line_end = false)
{
    if (text == nullptr) {
        return "";
    }
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c < 0x20 || c >= 0x7F || c == '#') && !(final_line_end && c == '\n' && p[1] == '\0')) {
            std::string_view quoted(text);
            const bool line_end = final_line_end && quoted.ends_with('\n');
            room = shown_text(line_end ? quoted.substr(0, quoted.size() - 1) : quoted);
            if (line_end) {
                room += '\n';
            }
            return room.c_str();
        }
    }
    return text;
}

}  // namespace

// Turns failures into message lines and into the status the run ends with. The helpers read errno
// when called, so they must run before another call changes it, while the printing functions save
// it first. flush_line keeps the first failed flush of standard output in
// run.standard_output_error, and check_standard_output later ends the run with that number.
const char* system_error_text()
{
    return std::strerror(errno);
}

const char* read_failure_text(std::FILE* stream)
{
    return stream && std::ferror(stream) ? std::strerror(errno) : "unexpected end of file";
}

// A null stream counts as end of file, not as a read error.
status_code read_failure_status(std::FILE* stream)
{
    return stream && std::ferror(stream) ? ZE_READ : ZE_EOF;
}

void print_fatal_lines(const char* tool, status_code status, const char* context)
{
    const int error_number = errno;
    progress_erase();
    if (status_has_system_text(status)) {
        std::fprintf(stderr, "%s error: %s\n", tool, std::strerror(error_number));
        flush_line(stderr);
    }
    std::string shown_context;
    std::fprintf(run.message_stream, "%s error: %s (%s)\n", tool, status_message(status),
                 inert(context, shown_context));
    std::fflush(run.message_stream);
}

void fatal_error_with(status_code status, std::string context)
{
    run.fatal_context = std::move(context);
    fatal_error(status, run.fatal_context.c_str());
}

void print_warning_line(const char* tool, const char* first_text, const char* second_text)
{
    std::string shown_first;
    std::string shown_second;
    const char* first = inert(first_text, shown_first, true);
    const char* second = inert(second_text, shown_second);
    if (std::string* capture = run.warning_capture) {
        capture->append(tool).append(" warning: ").append(first).append(second);
        capture->push_back('\n');
        return;
    }
    progress_erase();
    std::fprintf(run.message_stream, "%s warning: %s%s\n", tool, first, second);
    flush_line(run.message_stream);
}

void flush_line(std::FILE* stream)
{
    const int error_number = errno;
    // Cleared so that a flush failing without an error number is stored as EIO: 0 in
    // run.standard_output_error means no failure yet.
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
    // The kept number comes before errno, which was cleared above; EIO serves when both are 0, as
    // when only the stream's error flag remains.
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
