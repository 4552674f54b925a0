// The header writers: local headers, data descriptors, central headers and end records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model/archive_state.h"

#include "core/format/extra_fields.h"
#include "core/io/out_write.h"
#include "core/run/status.h"

// Whether the entry's local header is written in Zip64 form, both sizes in its Zip64 block
// (always for the name "-"); its data descriptor then holds 64-bit sizes.
bool local_header_zip64(const zip_entry& entry);

// The records as they would be written, for callers that need their sizes in advance.
// They change the entry as the writers do (Zip64 and UTF-8 blocks, flags). A name, extra
// field or comment too long for its 16-bit length ends the run (ZE_BIG), as in the writers.
record_buffer local_header_record(local_entry& entry);
record_buffer central_header_record(zip_entry& entry);
// The central header appended to `out`, with the same changes to the entry.
void append_central_header(zip_entry& entry, std::string& out);

// The sizes of those records, with the same changes to the entry, without making them.
std::size_t local_header_size(local_entry& entry);
std::size_t central_header_size(zip_entry& entry);

record_buffer descriptor_record(const zip_entry& entry);

// The end records of a central directory of `directory_size` bytes at `directory_offset`,
// as write_end_records writes them at the position and with the counters of `out`.
record_buffer end_records_record(const output_archive& out, std::uint64_t entry_count, std::uint64_t directory_size,
                                 std::uint64_t directory_offset, const std::string& comment);

// Each writes its record to `out` and returns ZE_OK, or ZE_TEMP when out_write took fewer
// bytes than the record holds; a failed write ends the run (ZE_WRITE).
status_code write_local_header(output_archive& out, local_entry& entry);
status_code write_data_descriptor(output_archive& out, const zip_entry& entry);
status_code write_central_header(output_archive& out, zip_entry& entry);
status_code write_end_records(output_archive& out, std::uint64_t entry_count, std::uint64_t directory_size,
                          std::uint64_t directory_offset, const std::string& comment);
