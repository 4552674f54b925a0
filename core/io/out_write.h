// The output writer: every byte of a new archive passes through out_write.
#pragma once

#include <cstdint>
#include <cstdio>

// What a write holds: entry data count for the progress line, central headers for the
// end records.
enum class write_kind { entry_data, local_header, central_header, other_record };

// The archive being written: its stream (owned by the program) and the counters that
// out_write keeps for the end records. The program that writes an archive holds one and
// passes it to the writers.
struct output_archive {
    std::FILE* file = nullptr;
    std::uint32_t disk = 0;
    std::uint64_t disk_offset = 0;     // where the next byte goes in the current disk
    std::int64_t cd_start_disk = -1;   // -1 until the first central header is written
    std::uint64_t cd_start_offset = 0;
    std::uint64_t cd_entries_this_disk = 0;
    std::uint64_t cd_entries_total = 0;
};

// Writes `length` bytes to out.file and returns how many were written. A central header
// is counted, and the first one notes where the central directory starts. A write that
// fails with the stream in an error state ends the run (ZE_WRITE).
std::uint32_t out_write(output_archive& out, const void* data, std::uint32_t length, write_kind kind);
