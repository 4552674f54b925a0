// tolseal's fatal-error, warning and interrupt routines and its clean-up.
#include "tools/seal/seal_diagnostics.h"

#include <cstdlib>

#include "core/archive_rewrite.h"
#include "core/diagnostics.h"
#include "core/interrupts.h"
#include "platform/platform.h"

seal_cleanup cleanup;

namespace {
constexpr const char* tool = "tolseal";
}

// Volatile stores, so that the compiler cannot drop them as writes nobody reads.
void wipe_bytes(char* bytes, std::size_t count)
{
    volatile char* p = bytes;
    for (std::size_t i = 0; i < count; ++i) {
        p[i] = 0;
    }
}

void wipe_secrets()
{
    wipe_bytes(cleanup.password, sizeof cleanup.password);
    wipe_bytes(cleanup.verify, sizeof cleanup.verify);
    keys_clear(cleanup.keys);
}

void fatal_error(status_code status, const char* context)
{
    print_fatal_lines(tool, status, context);
    wipe_secrets();
    remove_temporary_archive();
    end_process(status);
}

void warn(const char* first, const char* second)
{
    print_warning_line(tool, first, second);
}

// The terminal goes back to its mode first, so that the user sees the line and types
// normally again even if the interrupt came while a password key was awaited.
void interrupt_handler(int)
{
    signal_safe_restore_console();
    write_interrupt_line();
    interrupt_remove_temp();
    wipe_secrets();
    signal_safe_exit(9);
}
