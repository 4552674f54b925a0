// Copying one entry unchanged from the input archive into the output archive.
#pragma once

#include "core/archive_state.h"

// Reads the entry's local header, writes a fresh one at the current output position,
// copies the compressed data byte for byte and, for an encrypted entry with a data
// descriptor, writes a fresh descriptor. Updates the entry for its central header.
// 0, or 2, 3, 4, 9, 10, 11.
int zipcopy(zip_entry& entry);

// Makes archive.in_file the file of the disk that holds the entry, asking for a missing
// split file when messages are enabled. 0, or 9 when the user quit.
int select_entry_disk(const zip_entry& entry);
