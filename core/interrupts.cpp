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

char interrupt_line[128];
char tool_name[32];
int message_descriptor = 2;

constexpr std::size_t temp_name_room = 4096;
char temp_name[temp_name_room];
char kept_line[temp_name_room + 96];
volatile std::sig_atomic_t temp_descriptor = -1;
volatile std::sig_atomic_t temp_watched = 0;
volatile std::sig_atomic_t temp_kept = 0;

}  // namespace

void prepare_interrupts(const char* tool)
{
    std::snprintf(interrupt_line, sizeof interrupt_line, "%s error: %s (%s)\n", tool,
                  status_message(ZE_ABORT), "aborting");
    std::snprintf(tool_name, sizeof tool_name, "%s", tool);
    message_descriptor = file_descriptor(message_stream);
    install_interrupt_handler(interrupt_handler);
}

void write_interrupt_line()
{
    signal_safe_progress_erase();
    if (temp_watched && temp_kept) {
        signal_safe_write(message_descriptor, kept_line);
    }
    signal_safe_write(message_descriptor, interrupt_line);
}

void interrupt_watch_temp(const char* path, int descriptor)
{
    temp_watched = 0;
    temp_kept = 0;
    std::snprintf(temp_name, sizeof temp_name, "%s", path);
    temp_descriptor = descriptor;
    temp_watched = 1;
}

void interrupt_forget_temp()
{
    temp_watched = 0;
    temp_kept = 0;
    temp_descriptor = -1;
}

void interrupt_keep_temp()
{
    std::snprintf(kept_line, sizeof kept_line, "%s warning: new zip file left as: %s\n", tool_name, temp_name);
    temp_kept = 1;
}

void interrupt_remove_temp()
{
    if (temp_watched && !temp_kept) {
        signal_safe_close(temp_descriptor);
        signal_safe_erase(temp_name);
    }
}

void start_program(const char* tool, std::FILE* messages)
{
    message_stream = messages;
    install_memory_handler();
    prepare_interrupts(tool);
}
