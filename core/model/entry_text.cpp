// Entry texts, owned or borrowed from a text arena, and the arena's blocks.
#include "core/model/entry_text.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/run/diagnostics.h"
#include "core/run/status.h"

namespace {

constexpr std::size_t arena_block_size = std::size_t{1} << 20;

// The header and NUL of the empty text, which every empty text points into: a borrowed
// text, at an odd address.
alignas(2) const char empty_text_block[1 + text_header_size + 1] = {};

constexpr std::size_t max_text_size = std::numeric_limits<std::uint32_t>::max() - 1;

void write_header(char* bytes, std::size_t size)
{
    const auto value = static_cast<std::uint32_t>(size);
    std::memcpy(bytes - text_header_size, &value, sizeof value);
}

// Where the bytes of a borrowed text go in `room`: the first odd address after the header.
char* borrowed_place(char* room)
{
    char* text = room + text_header_size;
    return (reinterpret_cast<std::uintptr_t>(text) & 1) ? text : text + 1;
}

// Where the second text of a pair stands: an entry_text at the first address after the
// first text's NUL that is aligned for one, followed by the room of its bytes.
std::uintptr_t pair_slot(const char* first_bytes, std::size_t first_size)
{
    constexpr std::uintptr_t align = alignof(entry_text);
    const auto after = reinterpret_cast<std::uintptr_t>(first_bytes + first_size + 1);
    return (after + align - 1) & ~(align - 1);
}

}  // namespace

const char* const entry_text::empty_bytes = empty_text_block + 1 + text_header_size;

entry_text entry_text::borrowed(const char* bytes)
{
    entry_text text;
    text.bytes_ = bytes;
    return text;
}

entry_text place_text(char* room, std::string_view bytes)
{
    char* text = borrowed_place(room);
    write_header(text, bytes.size());
    if (!bytes.empty()) {
        std::memcpy(text, bytes.data(), bytes.size());
    }
    text[bytes.size()] = '\0';
    return entry_text::borrowed(text);
}

// The one place that allocates a text's own bytes; release() is the one that frees them.
void entry_text::assign_owned(std::string_view bytes)
{
    if (bytes.empty()) {
        bytes_ = empty_bytes;
        return;
    }
    if (bytes.size() > max_text_size) {
        fatal_error(ZE_MEM, "entry text longer than 4 GiB");
    }
    // new[] gives an address aligned for any type, so the bytes after the header begin at
    // an even one.
    auto block = std::make_unique_for_overwrite<char[]>(text_header_size + bytes.size() + 1);
    char* text = block.get() + text_header_size;
    write_header(text, bytes.size());
    std::memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    block.release();
    bytes_ = text;
}

void entry_text::free_owned()
{
    std::unique_ptr<const char[]> owned(bytes_ - text_header_size);
}

char* arena_room(text_arena& arena, std::size_t size)
{
    if (size > max_text_size) {
        fatal_error(ZE_MEM, "entry text longer than 4 GiB");
    }
    const std::size_t needed = text_room_size(size);
    if (needed > arena.free_size) {
        const std::size_t block_size = needed > arena_block_size ? needed : arena_block_size;
        arena.blocks.push_back(std::make_unique_for_overwrite<char[]>(block_size));
        arena.free_space = arena.blocks.back().get();
        arena.free_size = block_size;
    }
    char* room = borrowed_place(arena.free_space);
    write_header(room, size);
    room[size] = '\0';
    const auto used = static_cast<std::size_t>(room + size + 1 - arena.free_space);
    arena.free_space += used;
    arena.free_size -= used;
    return room;
}

entry_text arena_text(text_arena& arena, std::string_view bytes)
{
    char* room = arena_room(arena, bytes.size());
    if (!bytes.empty()) {
        std::memcpy(room, bytes.data(), bytes.size());
    }
    return entry_text::borrowed(room);
}

entry_text arena_text_pair(text_arena& arena, std::string_view first, std::string_view second)
{
    // The first text's bytes and NUL, the padding before the slot, the slot, and the room of
    // the second text's bytes; arena_room() adds the first text's NUL and the byte before it.
    const std::size_t size =
        first.size() + (alignof(entry_text) - 1) + sizeof(entry_text) + text_room_size(second.size());
    char* room = arena_room(arena, size);
    write_header(room, first.size());
    if (!first.empty()) {
        std::memcpy(room, first.data(), first.size());
    }
    room[first.size()] = '\0';
    char* slot = reinterpret_cast<char*>(pair_slot(room, first.size()));
    // A borrowed text, whose destructor has nothing to free: the arena's blocks go without it.
    ::new (static_cast<void*>(slot)) entry_text(place_text(slot + sizeof(entry_text), second));
    return entry_text::borrowed(room);
}

const entry_text& pair_second(const entry_text& first)
{
    return *std::launder(reinterpret_cast<const entry_text*>(pair_slot(first.data(), first.size())));
}

void arena_clear(text_arena& arena)
{
    arena.blocks.clear();
    arena.free_space = nullptr;
    arena.free_size = 0;
}
