// The bytes of an entry's name, extra field or comment, and the arena that holds the texts
// read from a central directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A text either borrows its bytes from a text arena (the texts of the central directory:
// no allocation per entry, and copying an entry copies no bytes) or owns a copy of them on
// the heap (texts made or changed by the program). The bytes are always followed by a NUL,
// so c_str() is valid. Copies keep the role: a borrowed text stays borrowed.
class entry_text {
public:
    entry_text() = default;
    entry_text(std::string_view bytes) { assign_owned(bytes); }
    entry_text(const std::string& bytes) { assign_owned(bytes); }
    entry_text(const char* bytes) { assign_owned(bytes); }

    // A text that refers to `size` bytes at `bytes`, which must be followed by a NUL and
    // must outlive it (the arena's bytes live until the arena is cleared).
    static entry_text borrowed(const char* bytes, std::size_t size);

    // Inline, because entries are copied and moved in every pass over them.
    entry_text(const entry_text& other) : bytes_(other.bytes_), size_(other.size_)
    {
        if (other.owned_) {
            assign_owned(other.view());
        }
    }
    entry_text(entry_text&& other) noexcept : bytes_(other.bytes_), size_(other.size_), owned_(other.owned_)
    {
        other.forget();
    }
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
            size_ = other.size_;
            owned_ = other.owned_;
            other.forget();
        }
        return *this;
    }
    ~entry_text() { release(); }

    const char* data() const { return bytes_; }
    const char* c_str() const { return bytes_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* begin() const { return bytes_; }
    const char* end() const { return bytes_ + size_; }
    char operator[](std::size_t index) const { return bytes_[index]; }
    std::string_view view() const { return {bytes_, size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(bytes_, size_); }

    // One comparison for each kind of operand, so that none needs a conversion.
    friend bool operator==(const entry_text& text, const entry_text& other) { return text.view() == other.view(); }
    friend bool operator==(const entry_text& text, std::string_view other) { return text.view() == other; }
    friend bool operator==(const entry_text& text, const std::string& other) { return text.view() == other; }
    friend bool operator==(const entry_text& text, const char* other) { return text.view() == other; }

private:
    void assign_owned(std::string_view bytes);
    void free_owned();
    void release()
    {
        if (owned_) {
            free_owned();
        }
        forget();
    }
    void forget()
    {
        bytes_ = "";
        size_ = 0;
        owned_ = false;
    }

    const char* bytes_ = "";
    std::uint32_t size_ = 0;
    bool owned_ = false;
};

// Append-only storage for the texts of a central directory, in blocks that never move, so
// borrowed texts stay valid until the arena is cleared.
struct text_arena {
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free_space = nullptr;
    std::size_t free_size = 0;
};

// Room for `size` bytes and a NUL after them; the caller fills the bytes.
char* arena_room(text_arena& arena, std::size_t size);

// A copy of `bytes` in the arena, and the text that borrows it.
entry_text arena_text(text_arena& arena, std::string_view bytes);

// Frees every block: texts borrowed from the arena must be gone before.
void arena_clear(text_arena& arena);
