// Reading a stream front to back through one large block: a directory of a million headers
// in a few dozen reads instead of one read for every 4 KiB.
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

// The large headers of an archive (46 bytes and three fields of up to 64 KiB each) fit a
// block many times over, so that a block is seldom cut in the middle of one.
constexpr std::size_t reader_block_size = std::size_t{64} << 10;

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
