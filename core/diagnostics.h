// Fatal errors, warnings and the message stream. The core calls these by name; each
// program supplies its own fatal_error, warn and interrupt_handler.
#pragma once

#include <cstdio>
#include <string>

#include "core/run_state.h"
#include "core/status.h"

// Prints the error line, removes what the run has half made and exits with the status.
[[noreturn]] void fatal_error(status_code status, const char* context);

// Ends the run as fatal_error does, with a context made at run time, which
// run.fatal_context keeps until the line is printed.
[[noreturn]] void fatal_error_with(status_code status, std::string context);

// A program's start: its message stream, the out-of-memory handler and the interrupt path.
void start_program(const char* tool, std::FILE* messages);

// Prints "<tool> warning: <first><second>" on run.message_stream; the run goes on.
void warn(const char* first, const char* second);

// check_standard_output, then the end of the run with ZE_OK: after help, version and
// licence texts.
[[noreturn]] void exit_after_text();

// Runs on an interrupt or termination signal: ends the run with ZE_ABORT.
void interrupt_handler(int signal_number);

// The shared body of every program's fatal_error and warn: the printing, without clean-up.
// While run.warning_capture is set, the warning line is appended there instead.
void print_fatal_lines(const char* tool, status_code status, const char* context);
void print_warning_line(const char* tool, const char* first, const char* second);

// Flushes `stream` after a line that must be seen at once: where a console's streams are
// given a buffer, nothing else shows it. A failure of standard output is kept for
// check_standard_output, which ends the run with it; errno stays as it was.
void flush_line(std::FILE* stream);

// Flushes standard output; when it has not taken everything written to it (a pipe whose
// reader has gone, a full disk), the run ends with ZE_WRITE, its error line on standard
// error, where it can still be seen.
void check_standard_output();

// Ends the run as check_standard_output does, after a write to standard output failed with
// `error_number`.
[[noreturn]] void standard_output_failed(int error_number);

// The system's text for the current error number.
const char* system_error_text();

// Why a read from `stream` came up short: the system's text after a read error, else
// "unexpected end of file".
const char* read_failure_text(std::FILE* stream);

// The status for a read from `stream` that came up short: ZE_READ after a read error, else
// ZE_EOF.
status_code read_failure_status(std::FILE* stream);
