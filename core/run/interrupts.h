// What an interrupt may touch: state prepared in advance, used only by signal-safe calls.
#pragma once

#include <cstdio>

#include "platform/platform.h"

// Formats "<tool> error: Interrupted (aborting)" for the interrupt path, notes where
// run.message_stream writes, and installs `handler`.
void prepare_interrupts(const char* tool, void (*handler)(int));

// Signal-safe: writes the prepared line, after the warning that names a kept temporary
// archive.
void write_interrupt_line();

// The temporary archive an interrupt removes. The name is copied into a fixed buffer
// before the interrupt path may see it.
void interrupt_watch_temp(const char* path, int descriptor);
void interrupt_forget_temp();

// The copy of the new archive being made beside a destination on another device, which an
// interrupt removes as well; and forgetting it once it has taken the destination's name.
void interrupt_watch_copy(const char* path, int descriptor);
void interrupt_forget_copy();

// Closes the watched file's stream, and returns what fclose returned. Its descriptor and,
// once the last bytes are written, its identity are taken first: from then on the clean-up
// knows the file by its name and that identity alone, and never closes a descriptor that
// the next open may reuse. The file stays watched all along (watching it again would leave
// a moment in which it is not).
[[nodiscard]] int interrupt_close_temp(std::FILE* stream);
[[nodiscard]] int interrupt_close_copy(std::FILE* stream);

// The identity the watched temporary file had when its stream was closed.
file_identity interrupt_temp_identity();

// Removes the watched copy, when its name still holds it, and forgets it.
void interrupt_discard_copy();

// From here on an interrupt leaves the watched temporary archive where it is and names it
// in a warning: a copy over the old archive has begun, so it is the only whole copy.
void interrupt_keep_temp();

// Signal-safe: closes and removes the watched temporary archive, if any and not kept, and
// the watched copy, each only while its name still holds the file this run made.
void interrupt_remove_temp();

// Signal-safe: removes the file at `path` when it is still the file `made` describes, as the
// run last wrote it. Any other file there (the user's, or one on a disk swapped in since)
// is left, and a warning names it.
void remove_made_file(const char* path, const file_identity& made);

// Where the interrupt path writes its lines after run.message_stream changed.
void interrupt_messages_follow();
