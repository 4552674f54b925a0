// Reading an entry's local header into a local record, checked against its central header.
#pragma once

#include "core/archive_state.h"

// Seeks archive.in_file (which must be the file that holds the entry) to the entry's local
// header and reads its fields, name (as stored) and extra field into `local`, with the
// central entry's version made by. On 0 the stream stands at the entry's data; else 2, 3 or
// 11 (the input is closed when the header itself could not be found or read).
int read_local_header(const zip_entry& central, zip_entry& local);

// Seeks archive.in_file (which must be the file that holds the entry) to the entry's local
// header and reads it into `local`: the local header's own fields, name and extra field,
// the central entry's version made by and sizes. Differences from the central header are
// only warned about. On 0 the stream stands at the entry's data; else 2, 3 or 11 (the
// input is then closed when the header itself could not be found or read).
int read_local_entry(const zip_entry& central, zip_entry& local);
