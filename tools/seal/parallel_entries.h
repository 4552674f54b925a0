// tolseal's entries on several threads: planned in archive order, made by the workers,
// written by one writer in archive order, and each entry's line printed when it is done.
#pragma once

#include "core/io/out_write.h"
#include "tools/seal/entry_plan.h"

// Whether the entries may be planned ahead: they are all in one input file, so no entry can
// need the dialogue for a missing split file, which only the one-thread run may hold.
bool entries_in_one_file();

// Encrypts (or decrypts) and copies every entry into `out` as the one-thread run does, with the same
// output, lines and statuses, on `threads` workers; leaves the output stream after the last
// entry. False, with nothing done, when no worker could be started. A failure ends the run
// as it does there, once the workers have stopped.
bool process_entries_in_parallel(output_archive& out, const seal_task& task, unsigned threads);
