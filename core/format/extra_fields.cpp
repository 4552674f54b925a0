// The extra field as a container of blocks: finding, reading, building and placing one.
#include "core/format/extra_fields.h"

#include <algorithm>

#include "core/format/record_cursor.h"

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

std::string_view block_data(std::string_view extra, std::size_t position)
{
    record_cursor block = cursor_over(extra.substr(position));
    cursor_skip(block, 2);  // the ID, which the caller found
    const std::size_t declared = cursor_u16(block);
    return cursor_bytes(block, std::min(declared, cursor_left(block)));
}

std::string block_header(std::uint16_t id, std::size_t data_size)
{
    record_buffer block;
    append_u16(id, block);
    append_u16(static_cast<std::uint16_t>(data_size), block);
    return std::move(block.bytes);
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
