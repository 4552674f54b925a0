// Reading the little-endian fields of a record in memory through one bounds-checked cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Unchecked loads, for bytes known to be there (a signature just read whole).
inline std::uint16_t get_u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get_u64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(get_u32(p)) | (static_cast<std::uint64_t>(get_u32(p + 4)) << 32);
}

// A record's bytes and the place of its next field. The fields are read in their order. A
// read that would run past the end reads nothing, gives 0 or no bytes, and makes the cursor
// short: every later read fails too, so a caller reads a group of fields and checks once.
// The readers are inline: a directory of a million headers is read through them.
struct record_cursor {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;      // the bytes there are
    std::size_t position = 0;  // where the next field begins
    std::size_t needed = 0;    // once short: the bytes the record needed; else 0
};

inline record_cursor cursor_over(const unsigned char* bytes, std::size_t size)
{
    return {bytes, size, 0, 0};
}

inline record_cursor cursor_over(std::string_view bytes)
{
    return cursor_over(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

inline bool cursor_short(const record_cursor& cursor)
{
    return cursor.needed != 0;
}

// The bytes not read yet; none once the cursor is short.
inline std::size_t cursor_left(const record_cursor& cursor)
{
    return cursor_short(cursor) ? 0 : cursor.size - cursor.position;
}

// Whether `count` more bytes are there, without reading them; when they are not, the cursor
// is short and says that the record needed them. A record of fixed size asks for all of it
// at once, so that a short one reports its whole size.
inline bool cursor_require(record_cursor& cursor, std::size_t count)
{
    if (cursor_short(cursor)) {
        return false;
    }
    if (cursor.size - cursor.position < count) {
        const std::size_t room = SIZE_MAX - cursor.position;
        cursor.needed = count > room ? SIZE_MAX : cursor.position + count;
        return false;
    }
    return true;
}

// The next `count` bytes, and the cursor past them; null (the cursor short) when they are
// not all there.
inline const unsigned char* cursor_take(record_cursor& cursor, std::size_t count)
{
    if (!cursor_require(cursor, count)) {
        return nullptr;
    }
    const unsigned char* at = cursor.bytes + cursor.position;
    cursor.position += count;
    return at;
}

inline std::uint8_t cursor_u8(record_cursor& cursor)
{
    const unsigned char* at = cursor_take(cursor, 1);
    return at ? at[0] : 0;
}

inline std::uint16_t cursor_u16(record_cursor& cursor)
{
    const unsigned char* at = cursor_take(cursor, 2);
    return at ? get_u16(at) : 0;
}

inline std::uint32_t cursor_u32(record_cursor& cursor)
{
    const unsigned char* at = cursor_take(cursor, 4);
    return at ? get_u32(at) : 0;
}

inline std::uint64_t cursor_u64(record_cursor& cursor)
{
    const unsigned char* at = cursor_take(cursor, 8);
    return at ? get_u64(at) : 0;
}

// The next `count` bytes as text (a name, an extra field, a comment); empty when short.
inline std::string_view cursor_bytes(record_cursor& cursor, std::size_t count)
{
    const unsigned char* at = cursor_take(cursor, count);
    return at ? std::string_view(reinterpret_cast<const char*>(at), count) : std::string_view();
}

// Passes over fields the reader does not use.
inline void cursor_skip(record_cursor& cursor, std::size_t count)
{
    cursor_take(cursor, count);
}

// What a short cursor lacked: "needed N bytes, found M", N counted from the record's start.
std::string cursor_shortfall(const record_cursor& cursor);
