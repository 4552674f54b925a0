// A stream read front to back through one large block.
#include "core/io/block_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/run/diagnostics.h"
#include "core/run/memory_context.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t stream_buffer_size = 4096;

// Keeps the unread bytes, moved to the front of the block, and reads after them until the
// block holds at least `count` (or the stream has no more). Whether it holds them.
bool block_fill(block_reader& reader, std::size_t count)
{
    const std::size_t unread = reader.held - reader.next;
    if (unread >= count) {
        return true;
    }
    if (reader.next != 0) {
        std::memmove(reader.block.get(), reader.block.get() + reader.next, unread);
        reader.block_start += static_cast<std::int64_t>(reader.next);
        reader.next = 0;
        reader.held = unread;
    }
    // The request ends where a piece of the stream's own buffer size ends in the file: the
    // stream reads in such pieces, so it then hands over what its buffer holds and reads the
    // rest straight into the block, in one system call, instead of filling its buffer again
    // for a remainder.
    std::size_t wanted = reader.capacity - reader.held;
    const auto past_piece = static_cast<std::size_t>(
        static_cast<std::uint64_t>(reader.block_start + static_cast<std::int64_t>(reader.capacity)) %
        stream_buffer_size);
    if (wanted > past_piece && reader.held + wanted - past_piece >= count) {
        wanted -= past_piece;
    }
    // A short read is the end of the stream or its failure; either way no more comes.
    const std::size_t got = std::fread(reader.block.get() + reader.held, 1, wanted, reader.stream);
    if (got < wanted && std::ferror(reader.stream)) {
        reader.read_error = errno;
    }
    reader.held += got;
    return reader.held >= count;
}

}  // namespace

block_reader make_block_reader(std::FILE* stream, const char* context)
{
    block_reader reader;
    reader.stream = stream;
    {
        memory_context guard(context);
        reader.block = std::make_unique_for_overwrite<unsigned char[]>(reader_block_size);
    }
    reader.capacity = reader_block_size;
    // A stream that cannot tell where it stands cannot have been read from anywhere but its
    // start.
    const std::int64_t at = file_tell(stream);
    reader.block_start = at > 0 ? at : 0;
    return reader;
}

const unsigned char* block_peek(block_reader& reader, std::size_t count)
{
    return block_fill(reader, count) ? reader.block.get() + reader.next : nullptr;
}

bool block_read(block_reader& reader, void* into, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(into);
    const std::size_t held = std::min(count, reader.held - reader.next);
    if (held != 0) {
        std::memcpy(bytes, reader.block.get() + reader.next, held);
        reader.next += held;
    }
    const std::size_t rest = count - held;
    if (rest == 0) {
        return true;
    }
    if (rest < reader.capacity) {
        if (!block_fill(reader, rest)) {
            return false;
        }
        std::memcpy(bytes + held, reader.block.get() + reader.next, rest);
        reader.next += rest;
        return true;
    }
    // As much as a block or more: straight from the stream, after the emptied block.
    reader.block_start += static_cast<std::int64_t>(reader.next);
    reader.next = 0;
    reader.held = 0;
    const std::size_t got = std::fread(bytes + held, 1, rest, reader.stream);
    reader.block_start += static_cast<std::int64_t>(got);
    if (got < rest && std::ferror(reader.stream)) {
        reader.read_error = errno;
    }
    return got == rest;
}

bool block_find_signature(block_reader& reader, unsigned char signature[4])
{
    for (;;) {
        const std::size_t unread = reader.held - reader.next;
        if (unread < 4) {
            if (!block_fill(reader, 4)) {
                reader.next = reader.held;
                return false;
            }
            continue;
        }
        // Each 'P' that has three bytes after it in the block is a candidate; a 'P' among
        // the last three bytes is looked at again once the block holds what follows it.
        const unsigned char* from = reader.block.get() + reader.next;
        const std::size_t span = unread - 3;
        const auto* found = static_cast<const unsigned char*>(std::memchr(from, 'P', span));
        if (!found) {
            reader.next += span;
            continue;
        }
        reader.next += static_cast<std::size_t>(found - from);
        if (found[1] == 'K' && found[2] < 16 && found[3] < 16) {
            std::memcpy(signature, found, 4);
            reader.next += 4;
            return true;
        }
        ++reader.next;
    }
}

const char* block_failure_text(const block_reader& reader)
{
    if (reader.read_error != 0) {
        errno = reader.read_error;
    }
    return read_failure_text(reader.stream);
}
