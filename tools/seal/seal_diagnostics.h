// tolseal's clean-up state and its secrets, which fatal_error and interrupt_handler act on.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

// A password line: up to 80 bytes and its terminating zero.
constexpr std::size_t password_buffer_size = 81;

struct seal_cleanup {
    // The typed passwords live here, in fixed storage that every way out overwrites.
    char password[password_buffer_size] = {};
    char verify[password_buffer_size] = {};
};

extern seal_cleanup cleanup;

// While set, warnings are appended here as the lines they would print, instead of being
// printed: entries planned ahead keep their warnings for the line printed when the entry
// is done, so the output reads as in a run that does one entry after the other.
extern std::string* warning_capture;

// Signal-safe: overwrites `count` bytes with zeros, in stores the compiler may not drop.
void wipe_bytes(char* bytes, std::size_t count);

// Signal-safe: overwrites the passwords and the cipher keys.
void wipe_secrets();
