// Record buffers and the extra field as a container of blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/archive_state.h"
#include "core/run/memory_context.h"

// A header under construction, assembled little-endian and written in one call.
struct record_buffer {
    std::string bytes;
};

// The appenders, little-endian. Inline: a header is built from a dozen of them.
template <int Bytes>
void append_le(std::uint64_t value, record_buffer& buffer, const char* context)
{
    char bytes[Bytes];
    for (int i = 0; i < Bytes; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    memory_context guard(context);
    buffer.bytes.append(bytes, Bytes);
}

inline void append_u16(std::uint16_t value, record_buffer& buffer)
{
    append_le<2>(value, buffer, "append_ushort_to_mem");
}

inline void append_u32(std::uint32_t value, record_buffer& buffer)
{
    append_le<4>(value, buffer, "append_ulong_to_mem");
}

inline void append_u64(std::uint64_t value, record_buffer& buffer)
{
    append_le<8>(value, buffer, "append_int64_to_mem");
}

inline void append_bytes(const char* bytes, std::size_t count, record_buffer& buffer)
{
    if (bytes == nullptr) {
        return;
    }
    memory_context guard("append_string_to_mem");
    buffer.bytes.append(bytes, count);
}

// Offset of the first block with `id` that has at least one byte after its header inside
// the field, or none.
std::optional<std::size_t> find_extra_block(std::uint16_t id, std::string_view extra);

// The data of the block at `position` (an offset find_extra_block gave), cut off where the
// extra field ends, so that a block whose size runs past the field never makes a reader
// look beyond it.
std::string_view block_data(std::string_view extra, std::size_t position);

// The 4-byte header of a block: its ID and the size of its data.
std::string block_header(std::uint16_t id, std::size_t data_size);

// Puts a block into an extra field: alone into an empty field, appended when the field has
// none with its ID, over the old one when both have the same size, else the old one is
// taken out and the new one appended.
void place_extra_block(std::string& extra, std::uint16_t id, std::string_view block);
void place_extra_block(entry_text& extra, std::uint16_t id, std::string_view block);
