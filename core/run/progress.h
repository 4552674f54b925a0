// The progress line of long work: bytes done of the total, percentage, rate and time left,
// drawn on standard error when that is a terminal.
#pragma once

#include <cstdint>

// Starts counting `total` bytes of work. The line is drawn only when standard error is a
// terminal and messages are on (no -q), and only for work of 32 MiB or more that goes on
// for more than about two seconds; it is redrawn at most ten times a second.
void progress_begin(std::uint64_t total);

// Counts bytes done. Any thread may count; only the thread that began draws.
void progress_add(std::uint64_t bytes);

// Redraws the line when it is due: for the thread that began while others do the work.
void progress_tick();

// Takes the line off the terminal before other text is written there; the next redraw
// brings it back.
void progress_erase();

// While held, no line is drawn: another line of text stands open on the terminal, and the
// progress line would overwrite it.
void progress_hold(bool held);

// While paused, the run waits for the user (a prompt): the line is off the terminal, and
// the time is left out of the rate, so that it shows the work alone.
void progress_pause(bool paused);

// Takes the line off the terminal and stops counting.
void progress_end();

// Signal-safe: takes the line off the terminal, for the interrupt path.
void signal_safe_progress_erase();
