// The temporary archive: its name, its exclusive creation, and putting it in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// "<temp_path>/" (when -b gave one) and eight lower-case hex digits of the current time.
std::string make_temp_name(std::int64_t seconds);

// Creates the temporary archive exclusively, never following or reusing an existing file:
// when the name is taken, the next value of the same form is tried, a bounded number of
// times. The stream and its name, or no stream when none could be created.
struct temp_archive {
    std::FILE* stream = nullptr;
    std::string name;
};
temp_archive create_temp_archive();

// Puts the finished, closed temporary archive `src` in the place of `dest`: one atomic
// rename where possible, else a copy. 0, or 10, 14, 15, 4, 11.
int replace(const std::string& dest, const std::string& src);

// Copies `count` bytes (all of them for all bits set) from one stream to another. 0, or
// 4, 10, 11.
int fcopy(std::FILE* from, std::FILE* to, std::uint64_t count);

// The file's mode word, or 0 when it cannot be queried; and putting it back on a file.
std::uint32_t file_mode_get(const char* name);
int file_mode_set(const char* name, std::uint32_t mode);

void erase_file(const char* name);
