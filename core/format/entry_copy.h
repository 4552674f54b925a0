// Copying one entry unchanged from the input archive into the output archive.
#pragma once

#include "core/format/extra_fields.h"
#include "core/format/local_header.h"
#include "core/io/out_write.h"
#include "core/model/archive_state.h"
#include "core/run/status.h"

// Reads the entry's local header, writes a fresh one at the current position of `out`,
// copies the compressed data byte for byte and, for an encrypted entry with a data
// descriptor, writes a fresh descriptor. Updates the entry for its central header.
// ZE_OK, or ZE_EOF, ZE_FORM, ZE_MEM, ZE_ABORT, ZE_TEMP, ZE_READ. A split file that the
// user does not give once the data are being copied ends the run (ZE_ABORT), and so does a
// failed write (ZE_WRITE).
status_code copy_entry(output_archive& out, zip_entry& entry);

// The records of the copy of an entry placed at `offset` of output disk 0, made as copy_entry
// makes them but not written: its local header and, where the copy writes one, its data
// descriptor (else `descriptor` stays empty). Updates the entry for its central header and
// warns as copy_entry does; the input then stands at the entry's data. Through `window`, when
// one is given, the local header is read as copied_entry_space reads it (the input's
// position is then undefined). ZE_OK or a read status.
status_code make_copy_records(zip_entry& entry, std::uint64_t offset, record_buffer& local_header,
                         record_buffer& descriptor, local_header_window* window = nullptr);

// The bytes the copy of an entry takes in an output archive: its local header as the copy
// writes it, its data, a data descriptor where the copy writes one, and its central
// header. Reads the entry's local header through `window` (one window for a pass over the
// entries in archive order); prints nothing. ZE_OK or a read status.
status_code copied_entry_space(const zip_entry& entry, local_header_window& window, std::uint64_t& space);

// Makes archive.in_file the file of the disk that holds the entry, asking for a missing
// split file when messages are enabled. ZE_OK, or ZE_ABORT when the user quit; with
// messages disabled a missing file ends the run (ZE_OPEN).
status_code select_entry_disk(const zip_entry& entry);
