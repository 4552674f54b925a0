// The output writer: every byte of a new archive passes through out_write.
#pragma once

#include <cstdint>

enum write_kind : int {
    KIND_ENTRY_DATA = 0,
    KIND_LOCAL_HEADER = 1,
    KIND_CENTRAL_HEADER = 2,
    KIND_OTHER_RECORD = 3,
};

// Writes `length` bytes to archive.out_file and returns how many were written. A central
// header is counted, and the first one notes where the central directory starts. A write
// that fails with the stream in an error state ends the run (ZE_WRITE).
std::uint32_t out_write(const void* data, std::uint32_t length, int kind);

// Sets the output counters back for a new output archive.
void out_reset();
