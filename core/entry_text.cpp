// Entry texts, owned or borrowed from a text arena, and the arena's blocks.
#include "core/entry_text.h"

#include <cstring>
#include <limits>

#include "core/diagnostics.h"
#include "core/status.h"

namespace {

constexpr std::size_t arena_block_size = std::size_t{1} << 20;

}  // namespace

entry_text entry_text::borrowed(const char* bytes, std::size_t size)
{
    // The default text is not owned, so release() leaves these bytes to the arena.
    entry_text text;
    text.bytes_ = bytes;
    text.size_ = static_cast<std::uint32_t>(size);
    return text;
}

// The one place that allocates a text's own bytes; release() is the one that frees them.
void entry_text::assign_owned(std::string_view bytes)
{
    // The limit itself is refused too, so the size plus its NUL still fits in 32 bits.
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
        fatal_error(ZE_MEM, "entry text longer than 4 GiB");
    }
    auto copy = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
    if (!bytes.empty()) {
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    }
    copy[bytes.size()] = '\0';
    // Overwrites the pointer without freeing it: only constructors call this, when no owned bytes
    // are held yet.
    bytes_ = copy.release();
    size_ = static_cast<std::uint32_t>(bytes.size());
    owned_ = true;
}

void entry_text::free_owned()
{
    std::unique_ptr<const char[]> owned(bytes_);
}

char* arena_room(text_arena& arena, std::size_t size)
{
    const std::size_t needed = size + 1;
    // What is left of the old block is given up: with 10 bytes free, a 10-byte text needs 11 and
    // starts a new block.
    if (needed > arena.free_size) {
        // A text of 1 MiB or more gets a block of exactly its size plus the NUL, leaving nothing
        // free.
        const std::size_t block_size = needed > arena_block_size ? needed : arena_block_size;
        arena.blocks.push_back(std::make_unique_for_overwrite<char[]>(block_size));
        arena.free_space = arena.blocks.back().get();
        arena.free_size = block_size;
    }
    char* room = arena.free_space;
    room[size] = '\0';
    arena.free_space += needed;
    arena.free_size -= needed;
    return room;
}

entry_text arena_text(text_arena& arena, std::string_view bytes)
{
    char* room = arena_room(arena, bytes.size());
    if (!bytes.empty()) {
        std::memcpy(room, bytes.data(), bytes.size());
    }
    return entry_text::borrowed(room, bytes.size());
}

void arena_clear(text_arena& arena)
{
    arena.blocks.clear();
    // With no free size, even an empty text, needing 1 byte, makes arena_room allocate before
    // using this pointer.
    arena.free_space = nullptr;
    arena.free_size = 0;
}
