// The interrupt path's prepared state (the fatal line, the temporary files' names and what
// they were when last written), and the removal of a file only while its name still holds it.
#include "core/run/interrupts.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/run/progress.h"
#include "core/run/run_state.h"
#include "core/run/status.h"
#include "platform/platform.h"

namespace {

// All of this stays here, out of the run-wide state: the interrupt handler reads it, and a
// handler may only touch lock-free state, sig_atomic_t flags and fixed buffers filled
// before the flag that lets it see them, never a string or a stream that may be changing.
char interrupt_line[128];
char tool_name[32];
int message_descriptor = 2;

constexpr std::size_t temp_name_room = 4096;
constexpr char not_removed_text[] = " was not removed: another file now has its name\n";

// A file the interrupt path closes and removes: its name is copied into the fixed buffer
// before the flag lets the handler see it. Once its stream is closed, the file is known by
// the identity it had then. That identity is written into the slot the handler does not
// read, which then becomes the one it reads, so that the handler never sees half of one.
struct watched_file {
    char name[temp_name_room] = {};
    volatile std::sig_atomic_t descriptor = -1;
    volatile std::sig_atomic_t watched = 0;
    file_identity identities[2];
    volatile std::sig_atomic_t identity_slot = 0;
    volatile std::sig_atomic_t identity_known = 0;
};

watched_file watched_temp;   // the temporary archive
watched_file watched_copy;   // its copy beside a destination on another device
char kept_line[temp_name_room + 96];
volatile std::sig_atomic_t temp_kept = 0;

void watch_file(watched_file& file, const char* path, int descriptor)
{
    file.watched = 0;
    std::snprintf(file.name, sizeof file.name, "%s", path);
    file.descriptor = descriptor;
    file.identity_known = 0;
    file.watched = 1;
}

void forget_file(watched_file& file)
{
    file.watched = 0;
    file.descriptor = -1;
    file.identity_known = 0;
}

void set_identity(watched_file& file, const file_identity& identity)
{
    const std::sig_atomic_t next = 1 - file.identity_slot;
    file.identities[next] = identity;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    file.identity_slot = next;
    file.identity_known = 1;
}

bool same_file(const file_identity& a, const file_identity& b)
{
    return a.device == b.device && a.number == b.number;
}

// What a name holds now, against the file the run made.
enum class name_holds { nothing, made_file, other_file };

// A file still open is the one at the name when both are the same file: the number of a
// file that is open stays its own, also where the file system makes numbers up, and its
// size and time may be changing (tolseal's writers may still be at work).
name_holds open_file_at(const char* path, int descriptor)
{
    file_identity at_name;
    if (signal_safe_path_identity(path, at_name) != 0) {
        return name_holds::nothing;
    }
    file_identity open;
    const bool same = signal_safe_descriptor_identity(descriptor, open) == 0 && same_file(open, at_name);
    return same ? name_holds::made_file : name_holds::other_file;
}

name_holds closed_file_at(const char* path, const file_identity* made)
{
    file_identity at_name;
    if (signal_safe_path_identity(path, at_name) != 0) {
        return name_holds::nothing;
    }
    return made && at_name == *made ? name_holds::made_file : name_holds::other_file;
}

// Signal-safe: puts `text` into `line` from `length` on, as far as it fits below `limit`;
// the new length.
std::size_t append_text(char* line, std::size_t length, std::size_t limit, const char* text)
{
    for (; *text && length < limit; ++text) {
        line[length++] = *text;
    }
    return length;
}

// Signal-safe: "<tool> warning: <path> was not removed: another file now has its name",
// put together in place, the name cut short where it would not fit.
void warn_not_removed(const char* path)
{
    char line[temp_name_room + 128];
    const std::size_t room = sizeof line - 1;
    std::size_t length = append_text(line, 0, room, tool_name);
    length = append_text(line, length, room, " warning: ");
    length = append_text(line, length, room - (sizeof not_removed_text - 1), path);
    length = append_text(line, length, room, not_removed_text);
    line[length] = '\0';
    signal_safe_write(message_descriptor, line);
}

void remove_if_made(const char* path, name_holds holds)
{
    if (holds == name_holds::made_file) {
        signal_safe_erase(path);
    } else if (holds == name_holds::other_file) {
        warn_not_removed(path);
    }
}

void remove_file(watched_file& file)
{
    if (!file.watched) {
        return;
    }
    const int descriptor = file.descriptor;
    const file_identity* made = file.identity_known ? &file.identities[file.identity_slot] : nullptr;
    const name_holds holds = descriptor >= 0 ? open_file_at(file.name, descriptor) : closed_file_at(file.name, made);
    signal_safe_close(descriptor);
    remove_if_made(file.name, holds);
}

// The identity is taken once the stream's bytes are written, through the descriptor, which
// no one else can have moved. The close may still write what a failed flush left, and a
// system may give a file its time only when it is closed: afterwards the name, while it
// still holds the same file, has the last word.
int close_watched(watched_file& file, std::FILE* stream)
{
    std::fflush(stream);
    file_identity identity;
    if (signal_safe_descriptor_identity(file_descriptor(stream), identity) == 0) {
        set_identity(file, identity);
    }
    file.descriptor = -1;
    const int closed = std::fclose(stream);
    file_identity after;
    if (file.identity_known && signal_safe_path_identity(file.name, after) == 0 && same_file(after, identity)) {
        set_identity(file, after);
    }
    return closed;
}

}  // namespace

void prepare_interrupts(const char* tool, void (*handler)(int))
{
    std::snprintf(interrupt_line, sizeof interrupt_line, "%s error: %s (%s)\n", tool,
                  status_message(ZE_ABORT), "aborting");
    std::snprintf(tool_name, sizeof tool_name, "%s", tool);
    message_descriptor = file_descriptor(run.message_stream);
    install_interrupt_handler(handler);
}

void write_interrupt_line()
{
    signal_safe_progress_erase();
    if (watched_temp.watched && temp_kept) {
        signal_safe_write(message_descriptor, kept_line);
    }
    signal_safe_write(message_descriptor, interrupt_line);
}

void interrupt_watch_temp(const char* path, int descriptor)
{
    temp_kept = 0;
    watch_file(watched_temp, path, descriptor);
}

void interrupt_forget_temp()
{
    forget_file(watched_temp);
    temp_kept = 0;
}

void interrupt_watch_copy(const char* path, int descriptor)
{
    watch_file(watched_copy, path, descriptor);
}

void interrupt_forget_copy()
{
    forget_file(watched_copy);
}

int interrupt_close_temp(std::FILE* stream)
{
    return close_watched(watched_temp, stream);
}

int interrupt_close_copy(std::FILE* stream)
{
    return close_watched(watched_copy, stream);
}

file_identity interrupt_temp_identity()
{
    return watched_temp.identities[watched_temp.identity_slot];
}

void interrupt_discard_copy()
{
    remove_file(watched_copy);
    forget_file(watched_copy);
}

void interrupt_keep_temp()
{
    std::snprintf(kept_line, sizeof kept_line, "%s warning: new zip file left as: %s\n", tool_name, watched_temp.name);
    temp_kept = 1;
}

void interrupt_remove_temp()
{
    if (!temp_kept) {
        remove_file(watched_temp);
    }
    remove_file(watched_copy);
}

void remove_made_file(const char* path, const file_identity& made)
{
    remove_if_made(path, closed_file_at(path, &made));
}

void interrupt_messages_follow()
{
    message_descriptor = file_descriptor(run.message_stream);
}
