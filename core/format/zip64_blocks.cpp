// The Zip64 extra-field block: the sizes, offset and disk of the header fields that overflow.
#include "core/format/zip64_blocks.h"

#include <optional>
#include <string_view>

#include "core/format/extra_fields.h"
#include "core/format/record_cursor.h"
#include "core/format/zip_format.h"
#include "core/run/memory_context.h"

namespace {

// Each takes the next value of a Zip64 block when the header field overflowed. A value the
// block lacks is not taken: the field keeps what the header said, and so does every field
// after it, since the cursor stays short.
void take_zip64_size(std::uint64_t& field, record_cursor& data)
{
    if (field == 0xFFFFFFFF) {
        const std::uint64_t value = cursor_u64(data);
        field = cursor_short(data) ? field : value;
    }
}

void take_zip64_disk(std::uint32_t& field, record_cursor& data)
{
    if (field == 0xFFFF) {
        const std::uint32_t value = cursor_u32(data);
        field = cursor_short(data) ? field : value;
    }
}

bool needs_zip64(std::uint64_t value)
{
    return (value >> 32) != 0;
}

// A cursor over the data of the field's Zip64 block, or none when it has none.
std::optional<record_cursor> zip64_data(std::string_view extra)
{
    const auto position = find_extra_block(zip64_block_id, extra);
    if (!position) {
        return std::nullopt;
    }
    return cursor_over(block_data(extra, *position));
}

}  // namespace

bool read_zip64_central(zip_entry& entry)
{
    std::optional<record_cursor> data = zip64_data(entry.central_extra);
    if (!data) {
        return false;
    }
    take_zip64_size(entry.uncompressed_size, *data);
    take_zip64_size(entry.compressed_size, *data);
    take_zip64_size(entry.local_offset, *data);
    take_zip64_disk(entry.disk_start, *data);
    return true;
}

bool read_zip64_local(local_entry& local)
{
    std::optional<record_cursor> data = zip64_data(local.local_extra);
    if (!data) {
        return false;
    }
    take_zip64_size(local.uncompressed_size, *data);
    take_zip64_size(local.compressed_size, *data);
    return true;
}

void write_zip64_central(zip_entry& entry)
{
    memory_context guard("Zip64 Extra Field");
    const bool big_uncompressed = needs_zip64(entry.uncompressed_size);
    const bool big_compressed = needs_zip64(entry.compressed_size);
    const bool big_offset = needs_zip64(entry.local_offset);
    const bool big_disk = entry.disk_start > 0xFFFF;
    const std::size_t data_size = 8 * (big_uncompressed + big_compressed + big_offset) + 4 * big_disk;
    if (data_size == 0) {
        place_extra_block(entry.central_extra, zip64_block_id, std::string());  // takes an old one out
        return;
    }
    record_buffer block{block_header(zip64_block_id, data_size)};
    if (big_uncompressed) {
        append_u64(entry.uncompressed_size, block);
    }
    if (big_compressed) {
        append_u64(entry.compressed_size, block);
    }
    if (big_offset) {
        append_u64(entry.local_offset, block);
    }
    if (big_disk) {
        append_u32(entry.disk_start, block);
    }
    place_extra_block(entry.central_extra, zip64_block_id, block.bytes);
}

void write_zip64_local(local_entry& entry)
{
    memory_context guard(entry.local_extra.empty() ? "Zip64 local extra field" : "Zip64 Extra Field");
    record_buffer block{block_header(zip64_block_id, 16)};
    append_u64(entry.uncompressed_size, block);
    append_u64(entry.compressed_size, block);
    place_extra_block(entry.local_extra, zip64_block_id, block.bytes);
}
