// tolmemo's fatal-error, warning and interrupt routines and its clean-up.
#include "tools/memo/memo_diagnostics.h"

#include <cstdlib>

#include "core/archive_state.h"
#include "core/diagnostics.h"
#include "core/interrupts.h"
#include "platform/platform.h"

memo_cleanup cleanup;

namespace {
constexpr const char* tool = "tolmemo";
}

void fatal_error(int status, const char* context)
{
    print_fatal_lines(tool, status, context);
    interrupt_forget_temp();
    if (cleanup.temp_archive_stream) {
        std::fclose(cleanup.temp_archive_stream);
        cleanup.temp_archive_stream = nullptr;
    }
    if (cleanup.temp_archive_name) {
        std::remove(cleanup.temp_archive_name->c_str());
    }
    std::exit(status);
}

void warn(const char* first, const char* second)
{
    print_warning_line(tool, first, second);
}

void interrupt_handler(int)
{
    write_interrupt_line();
    interrupt_remove_temp();
    signal_safe_exit(9);
}
