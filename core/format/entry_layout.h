// Entries that alias or overlap, found from the central directory before any entry is copied.
#pragma once

#include "core/model/archive_state.h"
#include "core/run/status.h"

// Checks that each entry's record, at least its 30-byte local header and its data, ends at
// or before the next entry's local header on its disk and before the central directory, and
// notes each entry's room for the copy. A program that copies entry data calls it before it
// writes anything: an archive whose entries share or overlap their bytes would otherwise
// have the same data copied many times over. Ends the run (ZE_FORM) naming the two entries.
void check_entry_layout();

// With its local header read: the entry's whole record (the header with its name and extra
// field, the data and, where its flags announce one, the smallest data descriptor) must fit
// the room that check_entry_layout found for it. ZE_OK (also when no room was noted), or
// ZE_FORM after a warning naming the entries.
status_code check_local_record_room(const zip_entry& central, const local_entry& local);
