// The ends of a run that lead into fatal_error: with a context made at run time, after a
// failure of standard output, and the end with ZE_OK after a help or version text.
#include "core/run/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "core/run/interrupts.h"
#include "core/run/run_state.h"
#include "core/run/status.h"
#include "platform/platform.h"

void fatal_error_with(status_code status, std::string context)
{
    run.fatal_context = std::move(context);
    fatal_error(status, run.fatal_context.c_str());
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
