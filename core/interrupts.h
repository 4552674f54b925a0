// What an interrupt may touch: state prepared in advance, used only by signal-safe calls.
#pragma once

// Formats "<tool> error: Interrupted (aborting)" for the interrupt path, notes where
// message_stream writes, and installs the program's interrupt_handler.
void prepare_interrupts(const char* tool);

// Signal-safe: writes the prepared line, after the warning that names a kept temporary
// archive.
void write_interrupt_line();

// The temporary archive an interrupt removes. The name is copied into a fixed buffer
// before the interrupt path may see it.
void interrupt_watch_temp(const char* path, int descriptor);
void interrupt_forget_temp();

// From here on an interrupt leaves the watched temporary archive where it is and names it
// in a warning: a copy over the old archive has begun, so it is the only whole copy.
void interrupt_keep_temp();

// Signal-safe: closes and removes the watched temporary archive, if any and not kept.
void interrupt_remove_temp();
