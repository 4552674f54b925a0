// The run-wide state beside the archive state: where messages go, what a fatal line or a
// held warning needs beyond its caller, and the files a failure has to undo.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "platform/platform.h"

// A file the run makes under a temporary name, while it exists: a fatal error closes and
// removes it. The rewrite's temporary archive, or tolcut's piece or index being made.
struct temp_file_state {
    std::FILE* stream = nullptr;         // null once closed
    std::optional<std::string> name;     // none once it has its name or is removed
};

// The archive being rewritten: the locked stream of the file that was read (none when it
// could not be opened; the reader then reports why) and what it was when locked.
struct archive_lock_state {
    std::FILE* stream = nullptr;
    file_status_record read;
    bool known = false;
};

// Everything here is for the main thread. The interrupt handler touches none of it: a
// handler may only use lock-free state (sig_atomic_t flags and fixed buffers filled before
// the flag that lets it see them), so what it needs is kept beside its own code instead.
// tolseal's entry workers touch none of it either.
struct run_state {
    // Where warnings and fatal lines go: standard output or standard error, set by the
    // program.
    std::FILE* message_stream = stdout;
    // Cleared by the quiet option; the entry copy then fails at once on a missing split file.
    bool messages_enabled = true;
    // What a failed allocation names in the fatal line; set only through memory_context.
    const char* memory_context = "allocating memory";
    // While set, warnings are appended here as the lines they would print, instead of
    // being printed: tolseal keeps the warnings of entries planned ahead for the line of
    // the entry, and tolmemo those of a step that may be taken back and done again.
    std::string* warning_capture = nullptr;
    // Set while warnings_hold keeps the warnings of a step in warning_capture: a fatal
    // error prints them before its line. The captures of tolseal's planned entries leave
    // it unset; a failure there prints the entry's line itself.
    bool warnings_held = false;
    // A fatal line's context made from what the user typed: it lives here until
    // fatal_error has printed it and ended the run.
    std::string fatal_context;
    // The error of a flush of standard output that failed, for check_standard_output.
    int standard_output_error = 0;
    temp_file_state temp_file;
    archive_lock_state archive_lock;
};

extern run_state run;
