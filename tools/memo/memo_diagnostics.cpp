// tolmemo's fatal-error, warning and interrupt routines and its clean-up.
#include "tools/memo/memo_diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "core/archive_rewrite.h"
#include "core/diagnostics.h"
#include "core/directory_in_place.h"
#include "core/interrupts.h"
#include "core/progress.h"
#include "core/run_state.h"
#include "platform/platform.h"

namespace {
constexpr const char* tool = "tolmemo";
}  // namespace

void warnings_hold(std::string& held)
{
    held.clear();
    run.warning_capture = &held;
}

void warnings_release()
{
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
}

void fatal_error(status_code status, const char* context)
{
    // A failure while warnings are held ends the run as the step would have ended it.
    warnings_release();
    print_fatal_lines(tool, status, context);
    directory_in_place_undo();
    remove_temporary_archive();
    end_process(status);
}

void warn(const char* first, const char* second)
{
    print_warning_line(tool, first, second);
}

void interrupt_handler(int)
{
    write_interrupt_line();
    directory_in_place_undo();
    interrupt_remove_temp();
    signal_safe_exit(9);
}
