// The interrupt path's prepared state: the fatal line and the temporary archive's name.
#include "core/interrupts.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/diagnostics.h"
#include "core/memory_context.h"
#include "core/progress.h"
#include "core/status.h"
#include "platform/platform.h"

namespace {

// All of this stays here, out of the run-wide state: the interrupt handler reads it, and a
// handler may only touch lock-free state, sig_atomic_t flags and fixed buffers filled
// before the flag that lets it see them, never a string or a stream that may be changing.
char interrupt_line[128];
char tool_name[32];
int message_descriptor = 2;

constexpr std::size_t temp_name_room = 4096;

// A file the interrupt path closes and removes: its name is copied into the fixed buffer
// before the flag lets the handler see it.
struct watched_file {
    char name[temp_name_room] = {};
    volatile std::sig_atomic_t descriptor = -1;
    volatile std::sig_atomic_t watched = 0;
};

watched_file temp_file;   // the temporary archive
watched_file copy_file;   // its copy beside a destination on another device
char kept_line[temp_name_room + 96];
volatile std::sig_atomic_t temp_kept = 0;

void watch_file(watched_file& file, const char* path, int descriptor)
{
    file.watched = 0;
    std::snprintf(file.name, sizeof file.name, "%s", path);
    file.descriptor = descriptor;
    file.watched = 1;
}

void forget_file(watched_file& file)
{
    file.watched = 0;
    file.descriptor = -1;
}

void remove_file(watched_file& file)
{
    if (file.watched) {
        signal_safe_close(file.descriptor);
        signal_safe_erase(file.name);
    }
}

}  // namespace

void prepare_interrupts(const char* tool)
{
    std::snprintf(interrupt_line, sizeof interrupt_line, "%s error: %s (%s)\n", tool,
                  status_message(ZE_ABORT), "aborting");
    std::snprintf(tool_name, sizeof tool_name, "%s", tool);
    message_descriptor = file_descriptor(run.message_stream);
    install_interrupt_handler(interrupt_handler);
}

void write_interrupt_line()
{
    signal_safe_progress_erase();
    if (temp_file.watched && temp_kept) {
        signal_safe_write(message_descriptor, kept_line);
    }
    signal_safe_write(message_descriptor, interrupt_line);
}

void interrupt_watch_temp(const char* path, int descriptor)
{
    temp_kept = 0;
    watch_file(temp_file, path, descriptor);
}

void interrupt_forget_temp()
{
    forget_file(temp_file);
    temp_kept = 0;
}

void interrupt_watch_copy(const char* path, int descriptor)
{
    watch_file(copy_file, path, descriptor);
}

void interrupt_forget_copy()
{
    forget_file(copy_file);
}

void interrupt_temp_closing()
{
    temp_file.descriptor = -1;
}

void interrupt_copy_closing()
{
    copy_file.descriptor = -1;
}

void interrupt_keep_temp()
{
    std::snprintf(kept_line, sizeof kept_line, "%s warning: new zip file left as: %s\n", tool_name, temp_file.name);
    temp_kept = 1;
}

void interrupt_remove_temp()
{
    if (!temp_kept) {
        remove_file(temp_file);
    }
    remove_file(copy_file);
}

void start_program(const char* tool, std::FILE* messages)
{
    run.message_stream = messages;
    console_streams_buffer();
    install_memory_handler();
    prepare_interrupts(tool);
}
