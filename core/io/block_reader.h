// Reading a stream front to back through one block: a directory of a million headers in a
// few thousand reads of 16 KiB instead of one read for every 4 KiB, and no call per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// The block holds the stream's bytes from `block_start` on: those before `next` are read,
// those from `next` to `held` not yet. The stream itself stands after the held bytes.
struct block_reader {
    std::FILE* stream = nullptr;
    std::unique_ptr<unsigned char[]> block;
    std::size_t capacity = 0;
    std::size_t next = 0;
    std::size_t held = 0;
    std::int64_t block_start = 0;
    int read_error = 0;  // the system's error number of a read that failed, else 0
};

// Four times the stream's own buffer: the system calls are then few (about 6,000 for the
// 80 MB directory of a million entries), and a larger block reads no faster (what is left
// is the copy of each byte) while it adds its size to the peak memory of a listing, which
// holds the whole entry table when the last block is read. A field longer than the block
// is read in more than one piece.
constexpr std::size_t reader_block_size = std::size_t{16} << 10;

// A reader of `stream` from where the stream stands. Allocation failure ends the run (ZE_MEM)
// with `context`.
block_reader make_block_reader(std::FILE* stream, const char* context);

// Where in the stream the next byte to be read lies.
inline std::int64_t block_position(const block_reader& reader)
{
    return reader.block_start + static_cast<std::int64_t>(reader.next);
}

// The next `count` bytes (at most the block's capacity) without reading past them, or null
// when the stream ends first (or fails: see block_failure_text).
const unsigned char* block_peek(block_reader& reader, std::size_t count);

// Passes over `count` bytes that block_peek has shown.
inline void block_skip(block_reader& reader, std::size_t count)
{
    reader.next += count;
}

// Reads exactly `count` bytes into `into`, of any length; false when the stream ends first
// or fails.
bool block_read(block_reader& reader, void* into, std::size_t count);

// Finds the next record signature ("PK" followed by two bytes below 16), reads it into
// `signature` and stands after it; false at the end of the stream.
bool block_find_signature(block_reader& reader, unsigned char signature[4]);

// The system's text for the error of the read that failed, as read_failure_text gives it for
// the stream, with the error number of that read even when later calls have changed it.
const char* block_failure_text(const block_reader& reader);
