// Reading an entry's local header into a local record, checked against its central header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/archive_state.h"
#include "core/run/status.h"

// A block of the input read by positioned reads, for passes that read many local headers
// and no data: a header inside the block of the one before costs no read.
struct local_header_window {
    std::vector<unsigned char> block;
    std::uint32_t disk = 0;   // the disk the block was read from
    std::uint64_t start = 0;  // its offset in that disk's file
    std::size_t filled = 0;   // bytes it holds; 0 when it holds none
    std::string texts;        // the last header's name and extra field, as entry texts
};

// Seeks archive.in_file (which must be the file that holds the entry) to the entry's local
// header and reads its fields, name (as stored) and extra field into `local`, with the
// central entry's version made by. On ZE_OK the stream stands at the entry's data; else
// ZE_EOF, ZE_FORM or ZE_READ (the input is closed when the header itself could not be found
// or read).
status_code read_local_header(const zip_entry& central, local_entry& local);

// The same through the window, which is refilled at the header when it does not hold it.
// The name and extra field of `local` borrow their bytes from the window, valid until its
// next read. The stream's position is then undefined. A header the window cannot give
// whole (a failed read, a wrong signature, the end of the file) is read by
// read_local_header, so the status and the warnings are the same.
status_code read_local_header_windowed(local_header_window& window, const zip_entry& central,
                                       local_entry& local);

// The `size` bytes at `offset` of the current disk when the window holds them all, else null.
const unsigned char* local_header_window_bytes(const local_header_window& window, std::uint64_t offset,
                                               std::size_t size);

// The bytes of the whole local header at `offset` of the current disk (fixed part, name and
// extra field, `total` bytes in all), read into the window when it does not hold them; null
// when the file holds no whole header there. Its signature is not checked.
const unsigned char* local_header_window_record(local_header_window& window, std::uint64_t offset,
                                                std::size_t& total);

// Seeks archive.in_file (which must be the file that holds the entry) to the entry's local
// header and reads it into `local`: the local header's own fields, name and extra field,
// the central entry's version made by and sizes. Differences from the central header are
// only warned about. On ZE_OK the stream stands at the entry's data; else ZE_EOF, ZE_FORM
// or ZE_READ (the input is then closed when the header itself could not be found or read).
status_code read_local_entry(const zip_entry& central, local_entry& local);

// Whether the entry's data, which begin `data_offset` bytes into the file of its disk, lie
// within the input as a copy reads them: within that file or, in a split archive, within
// it and the files after it. Checked before any byte is copied, so that no size a header
// gives (all bits set, or past the end) makes a copy of the rest of the file. ZE_OK, or
// ZE_EOF after a warning naming the entry. A later split file that cannot be measured is left to
// the copy, which asks for it.
status_code check_entry_extent(const zip_entry& central, std::uint64_t data_offset);

// Where the data of an entry whose local header `local` was read begin in its file.
std::uint64_t entry_data_offset(const zip_entry& central, const local_entry& local);
