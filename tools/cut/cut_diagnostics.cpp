// tolcut's fatal-error, warning and interrupt routines and its clean-up.
#include "tools/cut/cut_diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "core/diagnostics.h"
#include "core/interrupts.h"
#include "core/run_state.h"
#include "core/status.h"
#include "platform/platform.h"
#include "tools/cut/output_names.h"

cut_cleanup cleanup;

namespace {

constexpr const char* tool = "tolcut";

const std::string no_output;

// Signal-safe: deletes the index file and the output archives from the highest number down.
// The names are built in the buffer prepared before any of these files was created.
void remove_outputs()
{
    if (cleanup.index_created) {
        signal_safe_erase(index_file_path());
    }
    for (std::sig_atomic_t number = cleanup.archives_created; number > 0; --number) {
        signal_safe_erase(output_archive_path(static_cast<std::uint64_t>(number)));
    }
}

}  // namespace

void watch_output(std::FILE* stream, const std::string& temp)
{
    run.temp_file.name = temp;
    run.temp_file.stream = stream;
    interrupt_watch_temp(temp.c_str(), file_descriptor(stream));
}

void output_closed()
{
    // The interrupt path must not close a descriptor that may be reused after this close.
    run.temp_file.stream = nullptr;
    interrupt_temp_closing();
}

void forget_output()
{
    run.temp_file.stream = nullptr;
    interrupt_forget_temp();
    run.temp_file.name.reset();
}

const std::string& output_temp_name()
{
    return run.temp_file.name ? *run.temp_file.name : no_output;
}

void fatal_error(status_code status, const char* context)
{
    print_fatal_lines(tool, status, context);
    // Closed before it is deleted: some systems refuse to delete a file that is open.
    if (std::FILE* stream = run.temp_file.stream) {
        output_closed();
        std::fclose(stream);
    }
    if (run.temp_file.name) {
        interrupt_forget_temp();
        std::remove(run.temp_file.name->c_str());
    }
    remove_outputs();
    end_process(status);
}

void warn(const char* first, const char* second)
{
    print_warning_line(tool, first, second);
}

void interrupt_handler(int)
{
    write_interrupt_line();
    interrupt_remove_temp();
    remove_outputs();
    signal_safe_exit(ZE_ABORT);
}
