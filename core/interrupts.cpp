// The interrupt path's prepared state: the fatal line and the temporary archive's name.
#include "core/interrupts.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/diagnostics.h"
#include "core/memory_context.h"
#include "core/status.h"
#include "platform/platform.h"

namespace {

char interrupt_line[128];
int message_descriptor = 2;

constexpr std::size_t temp_name_room = 4096;
char temp_name[temp_name_room];
volatile std::sig_atomic_t temp_descriptor = -1;
volatile std::sig_atomic_t temp_watched = 0;

}  // namespace

void prepare_interrupts(const char* tool)
{
    std::snprintf(interrupt_line, sizeof interrupt_line, "%s error: %s (%s)\n", tool,
                  status_message(ZE_ABORT), "aborting");
    message_descriptor = file_descriptor(message_stream);
    install_interrupt_handler(interrupt_handler);
}

void write_interrupt_line()
{
    signal_safe_write(message_descriptor, interrupt_line);
}

void interrupt_watch_temp(const char* path, int descriptor)
{
    temp_watched = 0;
    std::snprintf(temp_name, sizeof temp_name, "%s", path);
    temp_descriptor = descriptor;
    temp_watched = 1;
}

void interrupt_forget_temp()
{
    temp_watched = 0;
    temp_descriptor = -1;
}

void interrupt_remove_temp()
{
    if (temp_watched) {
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
