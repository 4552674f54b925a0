// tolseal's clean-up state and its secrets, which fatal_error and interrupt_handler act on.
#pragma once

#include <cstddef>

#include "tools/seal/crypt_engine.h"

// A password line: up to 80 bytes and its terminating zero.
constexpr std::size_t password_buffer_size = 81;

// The secrets stay out of the run-wide state: the interrupt handler overwrites them, and a
// handler may only touch plain fixed storage like this (no string, no stream, no lock).
struct seal_cleanup {
    // The typed passwords live here, in fixed storage that every way out overwrites.
    char password[password_buffer_size] = {};
    char verify[password_buffer_size] = {};
    // The cipher state of the one-thread run, as secret as the password it came from.
    cipher_keys keys;
};

extern seal_cleanup cleanup;

// Signal-safe: overwrites `count` bytes with zeros, in stores the compiler may not drop.
void wipe_bytes(char* bytes, std::size_t count);

// Signal-safe: overwrites the passwords and the cipher keys.
void wipe_secrets();
