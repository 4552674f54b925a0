// tolseal's name and clean-up, which main registers first, and its secrets, which every
// way out overwrites.
#pragma once

#include <cstddef>

#include "core/run/diagnostics.h"
#include "tools/seal/cipher/cipher.h"

// A password line: up to 80 bytes and its terminating zero.
constexpr std::size_t password_buffer_size = 81;

// The secrets stay out of the run-wide state: the interrupt handler overwrites them, and a
// handler may only touch plain fixed storage like this (no string, no stream, no lock).
struct seal_secrets {
    // The typed passwords live here, in fixed storage that every way out overwrites.
    char password[password_buffer_size] = {};
    char verify[password_buffer_size] = {};
    // --change: the password the entries get instead, and its verification.
    char new_password[password_buffer_size] = {};
    char new_verify[password_buffer_size] = {};
    // The UTF-16 units of a line typed on the Windows console for AES, before they become
    // UTF-8 in one of the buffers above: no more units than bytes fit there.
    char16_t typed_units[password_buffer_size] = {};
    // The cipher state of the main thread, as secret as the password it came from.
    cipher_state keys;
};

extern seal_secrets secrets;

extern const program_ending seal_ending;

// Signal-safe: overwrites `count` bytes with zeros, in stores the compiler may not drop.
void wipe_bytes(char* bytes, std::size_t count);

// Signal-safe: overwrites the passwords and the cipher keys.
void wipe_secrets();
