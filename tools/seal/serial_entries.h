// tolseal's entries on one thread: each planned, then written at once through the split input.
#pragma once

#include "tools/seal/entry_plan.h"

// Encrypts (or decrypts) and copies every entry into `out` in archive order, printing each entry's line
// as it begins; the input is read through the split input, which asks for a missing split
// file even in the middle of an entry's data. A failure ends the run.
void process_entries_one_by_one(output_archive& out, const seal_task& task);
