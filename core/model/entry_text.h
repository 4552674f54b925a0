// The bytes of an entry's name, extra field or comment, and the arena that holds the texts
// read from a central directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A text either borrows its bytes from a text arena (the texts of the central directory:
// no allocation per entry, and copying an entry copies no bytes) or owns a copy of them on
// the heap (texts made or changed by the program). The bytes are always followed by a NUL,
// so c_str() is valid. Copies keep the role: a borrowed text stays borrowed.
//
// A text is one pointer, so that a table of a million entries stays small: the size sits
// in a header of text_header_size bytes just before the bytes, wherever they are (arena,
// heap, a window's buffer), and the role in the address itself: borrowed bytes always
// begin at an odd address, owned ones at the even address that follows the header of a
// heap block. So a text is copied, moved and destroyed without touching its bytes, and a
// borrowed text may outlive the storage it points into as long as nothing reads it.
// Making a text too long for its 32-bit size ends the run (ZE_MEM).
class entry_text {
public:
    entry_text() = default;
    entry_text(std::string_view bytes) { assign_owned(bytes); }
    entry_text(const std::string& bytes) { assign_owned(bytes); }
    entry_text(const char* bytes) { assign_owned(bytes); }

    // The text whose header and bytes place_text() has put at `bytes`; they must outlive it.
    static entry_text borrowed(const char* bytes);

    // Inline, because entries are copied and moved in every pass over them.
    entry_text(const entry_text& other) : bytes_(other.bytes_)
    {
        if (other.owned()) {
            assign_owned(other.view());
        }
    }
    entry_text(entry_text&& other) noexcept : bytes_(other.bytes_) { other.forget(); }
    entry_text& operator=(const entry_text& other)
    {
        if (this != &other) {
            entry_text copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    entry_text& operator=(entry_text&& other) noexcept
    {
        if (this != &other) {
            release();
            bytes_ = other.bytes_;
            other.forget();
        }
        return *this;
    }
    ~entry_text() { release(); }

    const char* data() const { return bytes_; }
    const char* c_str() const { return bytes_; }
    std::size_t size() const { return header(); }
    bool empty() const { return size() == 0; }
    const char* begin() const { return bytes_; }
    const char* end() const { return bytes_ + size(); }
    char operator[](std::size_t index) const { return bytes_[index]; }
    std::string_view view() const { return {bytes_, size()}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

    // One comparison for each kind of operand, so that none needs a conversion.
    friend bool operator==(const entry_text& text, const entry_text& other) { return text.view() == other.view(); }
    friend bool operator==(const entry_text& text, std::string_view other) { return text.view() == other; }
    friend bool operator==(const entry_text& text, const std::string& other) { return text.view() == other; }
    friend bool operator==(const entry_text& text, const char* other) { return text.view() == other; }

private:
    friend class optional_text;
    static const char* const empty_bytes;

    std::uint32_t header() const
    {
        std::uint32_t value;
        std::memcpy(&value, bytes_ - 4, sizeof value);
        return value;
    }
    // An absent optional_text has no bytes at all.
    bool owned() const { return bytes_ && !(reinterpret_cast<std::uintptr_t>(bytes_) & 1); }
    void assign_owned(std::string_view bytes);
    void free_owned();
    void release()
    {
        if (owned()) {
            free_owned();
        }
        forget();
    }
    void forget() { bytes_ = empty_bytes; }

    const char* bytes_ = empty_bytes;
};

// Bytes that a text's header takes before its bytes.
constexpr std::size_t text_header_size = 4;

// Bytes that place_text() needs for `size` bytes of text: a byte that may be skipped to
// make the text's address odd, header, text and NUL.
constexpr std::size_t text_room_size(std::size_t size)
{
    return 1 + text_header_size + size + 1;
}

// Writes the header, `bytes` and a NUL into `room` (text_room_size bytes) and returns the
// text that borrows them.
entry_text place_text(char* room, std::string_view bytes);

// A text that may be absent, in the room of one text: an entry's UTF-8 name.
class optional_text {
public:
    optional_text() { text_.bytes_ = nullptr; }
    optional_text(std::nullopt_t) : optional_text() {}
    optional_text(const entry_text& text) : text_(text) {}
    optional_text(entry_text&& text) : text_(std::move(text)) {}
    optional_text(std::string_view bytes) : text_(bytes) {}
    optional_text(const std::string& bytes) : text_(bytes) {}
    optional_text(const char* bytes) : text_(bytes) {}
    optional_text(const std::optional<std::string>& bytes) : optional_text()
    {
        if (bytes) {
            text_ = *bytes;
        }
    }

    explicit operator bool() const { return has_value(); }
    bool has_value() const { return text_.bytes_ != nullptr; }
    const entry_text& operator*() const { return text_; }
    const entry_text* operator->() const { return &text_; }
    const entry_text& value() const { return text_; }
    void reset()
    {
        text_ = entry_text{};
        text_.bytes_ = nullptr;
    }

    friend bool operator==(const optional_text& text, const optional_text& other)
    {
        return text.has_value() == other.has_value() && (!text.has_value() || *text == *other);
    }
    friend bool operator==(const optional_text& text, const std::optional<std::string>& other)
    {
        return text.has_value() == other.has_value() && (!text.has_value() || *text == *other);
    }
    friend bool operator==(const optional_text& text, std::string_view other)
    {
        return text.has_value() && *text == other;
    }
    friend bool operator==(const optional_text& text, const char* other)
    {
        return text.has_value() && *text == other;
    }

private:
    entry_text text_;
};

// Append-only storage for the texts of a central directory, in blocks that never move, so
// borrowed texts stay valid until the arena is cleared.
struct text_arena {
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free_space = nullptr;
    std::size_t free_size = 0;
};

// Room for `size` bytes, with the header before them and a NUL after them; the caller
// fills the bytes and takes the text with entry_text::borrowed(). A text too long for its
// 32-bit length ends the run (ZE_MEM).
char* arena_room(text_arena& arena, std::size_t size);

// A copy of `bytes` in the arena, and the text that borrows it.
entry_text arena_text(text_arena& arena, std::string_view bytes);

// Two texts in one room of the arena: the text of `first` that is returned, and after its
// bytes the text of `second`, which pair_second() finds from it. Both borrow their bytes,
// so a copy of the first is the first of the same pair.
entry_text arena_text_pair(text_arena& arena, std::string_view first, std::string_view second);

// The second text of the pair whose first text arena_text_pair() returned; for any other
// text the result is undefined.
const entry_text& pair_second(const entry_text& first);

// Frees every block: texts borrowed from the arena must be gone before.
void arena_clear(text_arena& arena);
