// What an interrupt may touch: state prepared in advance, used only by signal-safe calls.
#pragma once

// Formats "<tool> error: Interrupted (aborting)" for the interrupt path, notes where
// run.message_stream writes, and installs the program's interrupt_handler.
void prepare_interrupts(const char* tool);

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

// The watched file's stream is about to be closed: the interrupt path then removes the file
// by its name alone, and never closes a descriptor that the next open may reuse. The file
// stays watched all along (watching it again would leave a moment in which it is not).
void interrupt_temp_closing();
void interrupt_copy_closing();

// From here on an interrupt leaves the watched temporary archive where it is and names it
// in a warning: a copy over the old archive has begun, so it is the only whole copy.
void interrupt_keep_temp();

// Signal-safe: closes and removes the watched temporary archive, if any and not kept, and
// the watched copy.
void interrupt_remove_temp();
