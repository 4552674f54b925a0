// tolmemo's fatal-error, warning and interrupt routines and its clean-up.
#include <cstdlib>

#include "core/archive_rewrite.h"
#include "core/diagnostics.h"
#include "core/interrupts.h"
#include "platform/platform.h"

namespace {
constexpr const char* tool = "tolmemo";
}

void fatal_error(int status, const char* context)
{
    print_fatal_lines(tool, status, context);
    remove_temporary_archive();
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
