// Writing the planned output archives and the index file, with the disk prompts and retries.
#pragma once

#include "tools/cut/split_planner.h"

// Writes output archives 1 to plan.archive_count from archive.in_file (open on the input),
// each a complete single-file archive of its entries in archive order; with `make_index`
// the index file first. With `pause`, asks for each disk and offers to write an archive
// again after a write failure. Any other failure ends the run.
void write_output_archives(const split_plan& plan, bool make_index, bool pause);
