// The traditional encryption of the .ZIP format: three keys driven by the plaintext, a
// keystream drawn from them, and the 12-byte encryption header in front of each entry.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t crypt_header_size = 12;

// One cipher state; each entry starts it again from the password. Every routine takes the
// state it works on: the one-thread run keeps its state with the passwords, where every way
// out overwrites it, and each entry worker keeps one of its own.
struct cipher_keys {
    std::uint32_t key0 = 0;
    std::uint32_t key1 = 0;
    std::uint32_t key2 = 0;
};

// The initial keys, advanced by each byte of the password (up to its first zero byte).
void keys_init(cipher_keys& state, const char* password);

// Advances the keys by one plaintext byte.
void keys_update(cipher_keys& state, unsigned char plain);

// The next keystream byte; changes no key.
unsigned char keystream_byte(const cipher_keys& state);

// Encrypts or decrypts `count` bytes in place, going on from the current keys.
void encode_bytes(cipher_keys& state, unsigned char* data, std::size_t count);
void decode_bytes(cipher_keys& state, unsigned char* data, std::size_t count);

// Makes the encryption header for `password` into `header`: ten random bytes, then bits
// 16-23 and 24-31 of `check`, all encrypted, with `state` left ready for the entry's data.
// False when the system gives no random bytes.
[[nodiscard]] bool make_crypt_header(cipher_keys& state, const char* password, std::uint32_t check,
                                     unsigned char* header);

// The traditional cipher as the entry pipeline uses it (see entry_cipher): the 12-byte
// encryption header before the data, no trailer.
struct entry_cipher;
extern const entry_cipher traditional_cipher;
