// The one fatal_error, warn, interrupt handler and new-handler of the programs, each line
// begun with the registered program's name and each early end followed by its clean-up.
#include "core/run/diagnostics.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/run/interrupts.h"
#include "core/run/progress.h"
#include "core/run/status.h"
#include "core/text/shown_text.h"
#include "platform/platform.h"

namespace {

// Set once, before the interrupt handler is installed, and only read afterwards: the
// handler may read it.
program_ending registered{"", nullptr, nullptr};

// What a message quotes (a name, a comment, a path) is shown inert, in the escape form of
// the listing. A text that needs no escape is used as it is, without an allocation, which a
// line about exhausted memory could not make. A message's own text may end in a line end
// (`final_line_end`), which stays.
const char* inert(const char* text, std::string& room, bool final_line_end = false)
{
    if (text == nullptr) {
        return "";
    }
    std::string_view quoted(text);
    const bool line_end = final_line_end && quoted.ends_with('\n');
    if (line_end) {
        quoted.remove_suffix(1);
    }
    if (shown_as_it_is(quoted)) {
        return text;
    }
    room = shown_text(quoted);
    if (line_end) {
        room += '\n';
    }
    return room.c_str();
}

void print_fatal_lines(status_code status, const char* context)
{
    const int error_number = errno;
    progress_erase();
    if (status_has_system_text(status)) {
        std::fprintf(stderr, "%s error: %s\n", registered.tool, std::strerror(error_number));
        flush_line(stderr);
    }
    std::string shown_context;
    std::fprintf(run.message_stream, "%s error: %s (%s)\n", registered.tool, status_message(status),
                 inert(context, shown_context));
    std::fflush(run.message_stream);
}

// The terminal goes back to its mode first, so that the user sees the line and types
// normally again even if the interrupt came while a key was awaited.
void interrupt_handler(int)
{
    signal_safe_restore_console();
    write_interrupt_line();
    if (registered.clean_up_on_interrupt) {
        registered.clean_up_on_interrupt();
    }
    signal_safe_exit(ZE_ABORT);
}

// The new-handler: a failed allocation ends the run, naming the scope that was allocating.
[[noreturn]] void memory_exhausted()
{
    fatal_error(ZE_MEM, run.memory_context);
}

}  // namespace

void register_program(const program_ending& program)
{
    registered = program;
}

void start_program(std::FILE* messages)
{
    run.message_stream = messages;
    console_streams_buffer();
    std::set_new_handler(memory_exhausted);
    prepare_interrupts(registered.tool, interrupt_handler);
}

void fatal_error(status_code status, const char* context)
{
    // A failure while warnings are held ends the run as the step would have ended it.
    warnings_release();
    print_fatal_lines(status, context);
    if (registered.clean_up) {
        registered.clean_up();
    }
    end_process(status);
}

void warn(const char* first_text, const char* second_text)
{
    std::string shown_first;
    std::string shown_second;
    const char* first = inert(first_text, shown_first, true);
    const char* second = inert(second_text, shown_second);
    if (std::string* capture = run.warning_capture) {
        capture->append(registered.tool).append(" warning: ").append(first).append(second);
        capture->push_back('\n');
        return;
    }
    progress_erase();
    std::fprintf(run.message_stream, "%s warning: %s%s\n", registered.tool, first, second);
    flush_line(run.message_stream);
}
