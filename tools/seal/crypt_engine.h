// The traditional encryption of the .ZIP format: three keys driven by the plaintext, a
// keystream drawn from them, and the 12-byte encryption header in front of each entry.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t CRYPT_HEADER_SIZE = 12;

// The one cipher state of the one-thread run; each entry starts it again from the password.
// The entry workers keep a state of their own each and pass it to the forms that take one.
struct cipher_keys {
    std::uint32_t key0 = 0;
    std::uint32_t key1 = 0;
    std::uint32_t key2 = 0;
};
extern cipher_keys keys;

// The initial keys, advanced by each byte of the password (up to its first zero byte).
void keys_init(const char* password);
void keys_init(cipher_keys& state, const char* password);

// Advances the keys by one plaintext byte.
void keys_update(unsigned char plain);

// The next keystream byte; changes no key.
unsigned char keystream_byte();

// Encrypts or decrypts `count` bytes in place, going on from the current keys.
void encode_bytes(unsigned char* data, std::size_t count);
void decode_bytes(unsigned char* data, std::size_t count);
void encode_bytes(cipher_keys& state, unsigned char* data, std::size_t count);
void decode_bytes(cipher_keys& state, unsigned char* data, std::size_t count);

// Makes the encryption header for `password`: ten random bytes, then bits 16-23 and 24-31
// of `check`, all encrypted; writes it through out_write as entry data and leaves the keys
// ready for the entry's data. The number of bytes out_write took. Without random bytes
// from the system the run ends (ZE_COMPERR).
[[nodiscard]] std::uint32_t make_crypt_header(const char* password, std::uint32_t check);

// The same header made into `header`, with `state` left ready for the entry's data. False
// when the system gives no random bytes.
[[nodiscard]] bool make_crypt_header(cipher_keys& state, const char* password, std::uint32_t check,
                                     unsigned char (&header)[CRYPT_HEADER_SIZE]);

// Overwrites the keys, which are as secret as the password they came from.
void keys_clear();
void keys_clear(cipher_keys& state);
