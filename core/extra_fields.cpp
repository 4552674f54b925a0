// Record buffer appenders and the readers of the Zip64 and UTF-8 path extra-field blocks.
#include "core/extra_fields.h"

#include <algorithm>
#include <cstring>

#include "core/diagnostics.h"
#include "core/memory_context.h"
#include "core/name_charsets.h"
#include "core/numbers.h"
#include "core/record_cursor.h"
#include "core/status.h"

std::optional<std::size_t> find_extra_block(std::uint16_t id, std::string_view extra)
{
    record_cursor blocks = cursor_over(extra);
    // A block counts only when at least one byte follows its 4-byte header in the field.
    while (cursor_left(blocks) > 4) {
        const std::size_t position = blocks.position;
        if (cursor_u16(blocks) == id) {
            return position;
        }
        cursor_skip(blocks, cursor_u16(blocks));
    }
    return std::nullopt;
}

namespace {

// The data of the block at `position`, cut off where the extra field ends, so that a
// block whose size runs past the field never makes a reader look beyond it.
std::string_view block_data(std::string_view extra, std::size_t position)
{
    record_cursor block = cursor_over(extra.substr(position));
    cursor_skip(block, 2);  // the ID, which the caller found
    const std::size_t declared = cursor_u16(block);
    return cursor_bytes(block, std::min(declared, cursor_left(block)));
}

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

// The CRC-32 of a name up to its first NUL, as the UTF-8 path block records it.
std::uint32_t name_crc(const char* name)
{
    return crc32_update(0, reinterpret_cast<const unsigned char*>(name), std::strlen(name));
}

void read_utf8_path(zip_entry& entry, std::string_view extra, bool central)
{
    entry.utf8_name.reset();
    const auto position = find_extra_block(UTF8_PATH_BLOCK_ID, extra);
    if (!position) {
        return;
    }
    record_cursor data = cursor_over(block_data(extra, *position));
    const std::uint8_t version = cursor_u8(data);
    const std::uint32_t crc = cursor_u32(data);
    if (cursor_short(data)) {
        return;  // too short to hold a version and a CRC: ignored
    }
    if (version > 1) {
        warn("Unicode Path Extra Field version > 1 - skipping", entry.stored_name.c_str());
        return;
    }
    if (crc != name_crc(entry.stored_name.c_str())) {
        if (central) {
            std::fprintf(run.message_stream, "unicode_mismatch = %d\n", archive.unicode_mismatch);
        }
        warn("Unicode does not match path - ignoring Unicode: ", entry.stored_name.c_str());
        return;
    }
    if (cursor_left(data) == 0) {
        entry.utf8_name = entry.stored_name;
    } else {
        entry.utf8_name = entry_text(cursor_bytes(data, cursor_left(data)));
    }
}

}  // namespace

void read_zip64_central(zip_entry& entry)
{
    archive.entry_zip64 = false;
    const auto position = find_extra_block(ZIP64_BLOCK_ID, entry.central_extra);
    if (!position) {
        return;
    }
    archive.entry_zip64 = true;
    record_cursor data = cursor_over(block_data(entry.central_extra, *position));
    take_zip64_size(entry.uncompressed_size, data);
    take_zip64_size(entry.compressed_size, data);
    take_zip64_size(entry.local_offset, data);
    take_zip64_disk(entry.disk_start, data);
}

bool read_zip64_local(local_entry& local)
{
    archive.entry_zip64 = false;
    const auto position = find_extra_block(ZIP64_BLOCK_ID, local.local_extra);
    if (!position) {
        return false;
    }
    archive.entry_zip64 = true;
    record_cursor data = cursor_over(block_data(local.local_extra, *position));
    take_zip64_size(local.uncompressed_size, data);
    take_zip64_size(local.compressed_size, data);
    return true;
}

void read_utf8_path_central(zip_entry& entry)
{
    read_utf8_path(entry, entry.central_extra, true);
}

void read_utf8_path_local(local_entry& local)
{
    read_utf8_path(local, local.local_extra, false);
}

void place_extra_block(entry_text& text, std::uint16_t id, std::string_view block)
{
    std::string extra = text.str();
    place_extra_block(extra, id, block);
    text = std::move(extra);
}

void place_extra_block(std::string& extra, std::uint16_t id, std::string_view block)
{
    const auto position = find_extra_block(id, extra);
    if (!position) {
        extra += block;
        return;
    }
    // The old block's header and as much of its data as the field holds.
    const std::size_t old_size = 4 + block_data(extra, *position).size();
    if (old_size == block.size()) {
        extra.replace(*position, old_size, block);
        return;
    }
    extra.erase(*position, old_size);
    extra += block;
}

namespace {

bool needs_zip64(std::uint64_t value)
{
    return (value >> 32) != 0;
}

std::string block_header(std::uint16_t id, std::size_t data_size)
{
    record_buffer block;
    append_ushort_to_mem(id, block);
    append_ushort_to_mem(static_cast<std::uint16_t>(data_size), block);
    return std::move(block.bytes);
}

std::string utf8_path_block(const zip_entry& entry)
{
    const entry_text& utf8 = *entry.utf8_name;
    // The CRC is of the name the header holds: the UTF-8 name itself under the UTF-8 flag.
    std::string written;
    {
        memory_context guard("write Unicode");
        written = (entry.flags & FLAG_UTF8) ? utf8.str() : oem_form(entry, entry.stored_name, nullptr);
    }
    record_buffer block{block_header(UTF8_PATH_BLOCK_ID, utf8.size() + 5)};
    block.bytes.push_back(1);
    append_ulong_to_mem(name_crc(written.c_str()), block);
    append_string_to_mem(utf8.data(), utf8.size(), block);
    return std::move(block.bytes);
}

}  // namespace

void write_zip64_central(zip_entry& entry)
{
    memory_context guard("Zip64 Extra Field");
    const bool big_uncompressed = needs_zip64(entry.uncompressed_size);
    const bool big_compressed = needs_zip64(entry.compressed_size);
    const bool big_offset = needs_zip64(entry.local_offset);
    const bool big_disk = entry.disk_start > 0xFFFF;
    const std::size_t data_size = 8 * (big_uncompressed + big_compressed + big_offset) + 4 * big_disk;
    if (data_size == 0) {
        place_extra_block(entry.central_extra, ZIP64_BLOCK_ID, std::string());  // takes an old one out
        return;
    }
    record_buffer block{block_header(ZIP64_BLOCK_ID, data_size)};
    if (big_uncompressed) {
        append_int64_to_mem(entry.uncompressed_size, block);
    }
    if (big_compressed) {
        append_int64_to_mem(entry.compressed_size, block);
    }
    if (big_offset) {
        append_int64_to_mem(entry.local_offset, block);
    }
    if (big_disk) {
        append_ulong_to_mem(entry.disk_start, block);
    }
    place_extra_block(entry.central_extra, ZIP64_BLOCK_ID, block.bytes);
}

void write_zip64_local(local_entry& entry)
{
    memory_context guard(entry.local_extra.empty() ? "Zip64 local extra field" : "Zip64 Extra Field");
    record_buffer block{block_header(ZIP64_BLOCK_ID, 16)};
    append_int64_to_mem(entry.uncompressed_size, block);
    append_int64_to_mem(entry.compressed_size, block);
    place_extra_block(entry.local_extra, ZIP64_BLOCK_ID, block.bytes);
}

void write_utf8_path_local(local_entry& entry)
{
    memory_context guard(entry.local_extra.empty() ? "UTF-8 Path local extra field"
                                                   : "UTF-8 Path Extra Field");
    place_extra_block(entry.local_extra, UTF8_PATH_BLOCK_ID, utf8_path_block(entry));
}

void write_utf8_path_central(zip_entry& entry)
{
    memory_context guard(entry.central_extra.empty() ? "UTF-8 Path cen extra field"
                                                     : "UTF-8 Path Extra Field");
    place_extra_block(entry.central_extra, UTF8_PATH_BLOCK_ID, utf8_path_block(entry));
}
