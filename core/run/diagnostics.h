// Fatal errors, warnings and the message stream, in three layers that call only downwards:
// the message stream's services (diagnostics.cpp); the programs' fatal_error, warn and start
// (program_diagnostics.cpp, linked into the programs alone, so that the unit tests can put
// stand-ins in their place); and the other ends of a run, which lead into fatal_error
// (run_end.cpp).
#pragma once

#include <cstdio>
#include <string>

#include "core/run/run_state.h"
#include "core/run/status.h"

// The message stream's services.

// The system's text for the current error number.
const char* system_error_text();

// Why a read from `stream` came up short: the system's text after a read error, else
// "unexpected end of file".
const char* read_failure_text(std::FILE* stream);

// The status for a read from `stream` that came up short: ZE_READ after a read error, else
// ZE_EOF.
status_code read_failure_status(std::FILE* stream);

// From here on, warnings are kept in `held` instead of printed; it must live until they are
// released or dropped. For a step that may be taken back and done again.
void warnings_hold(std::string& held);

// Prints the kept warnings, in their order, and prints again as they come.
void warnings_release();

// Forgets the kept warnings: the step that made them is done again and warns again.
void warnings_drop();

// Flushes `stream` after a line that must be seen at once: where a console's streams are
// given a buffer, nothing else shows it. A failure of standard output is kept for
// check_standard_output, which ends the run with it; errno stays as it was.
void flush_line(std::FILE* stream);

// The programs' fatal_error, warn and start.

// What a program registers as the first thing it does: the name that begins its error and
// warning lines, and what it removes or puts back when its run ends early.
struct program_ending {
    const char* tool;
    // After the fatal line: closes and removes what the run has half made.
    void (*clean_up)();
    // Signal-safe, after the interrupt line: the same, with signal-safe calls only.
    void (*clean_up_on_interrupt)();
};

// Registered before anything may fail, the help text included.
void register_program(const program_ending& program);

// A program's start, once it is registered: its message stream, the out-of-memory handler
// (a failed allocation ends the run with ZE_MEM and the innermost memory_context) and the
// interrupt path (an interrupt or termination signal prints the interrupt line, runs the
// program's clean-up for an interrupt and ends the run with ZE_ABORT).
void start_program(std::FILE* messages);

// Prints the error line, runs the program's clean-up and exits with the status. Warnings
// held (warnings_hold) are printed before the line, as the step would have printed them.
[[noreturn]] void fatal_error(status_code status, const char* context);

// Prints "<tool> warning: <first><second>" on run.message_stream; the run goes on. While
// run.warning_capture is set, the line is appended there instead.
void warn(const char* first, const char* second);

// The other ends of a run.

// Ends the run as fatal_error does, with a context made at run time, which
// run.fatal_context keeps until the line is printed.
[[noreturn]] void fatal_error_with(status_code status, std::string context);

// Flushes standard output; when it has not taken everything written to it (a pipe whose
// reader has gone, a full disk), the run ends with ZE_WRITE, its error line on standard
// error, where it can still be seen.
void check_standard_output();

// Ends the run as check_standard_output does, after a write to standard output failed with
// `error_number`.
[[noreturn]] void standard_output_failed(int error_number);

// check_standard_output, then the end of the run with ZE_OK: after help, version and
// licence texts.
[[noreturn]] void exit_after_text();
