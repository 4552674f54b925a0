// What an interrupt may touch: state prepared in advance, used only by signal-safe calls.
#pragma once

// Formats "<tool> error: Interrupted (aborting)" for the interrupt path, notes where
// message_stream writes, and installs the program's interrupt_handler.
void prepare_interrupts(const char* tool);

// Signal-safe: writes the prepared line.
void write_interrupt_line();

// The temporary archive an interrupt removes. The name is copied into a fixed buffer
// before the interrupt path may see it.
void interrupt_watch_temp(const char* path, int descriptor);
void interrupt_forget_temp();

// Signal-safe: closes and removes the watched temporary archive, if any.
void interrupt_remove_temp();
