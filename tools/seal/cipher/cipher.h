// The ciphers of entry data behind one small interface: what the entry pipeline needs of a
// cipher for one entry, and the one table that picks the cipher for an encryption.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/seal/cipher/aes_entry.h"
#include "tools/seal/cipher/traditional_cipher.h"

// The largest header before, and trailer after, an entry's data of any cipher here.
constexpr std::size_t cipher_header_limit = 32;
constexpr std::size_t cipher_trailer_limit = 16;

// The working state of one entry's cipher, as secret as the password it came from. Each
// cipher keeps its own part: the AES part holds the library's handles, whose keys live in
// its secure memory, and its keystream.
struct cipher_state {
    cipher_keys traditional;
    aes_entry_cipher aes;
};

// What a cipher may need to know of the entry it encrypts or decrypts, as its central
// header gives it before the run changes it.
struct cipher_entry {
    std::uint32_t crc = 0;
    std::uint32_t dos_time = 0;
    std::uint16_t flags = 0;
};

// One cipher: the bytes it adds around an entry's data and its plain functions. Every
// function goes on from the state that the begin function of the same entry set up.
struct entry_cipher {
    std::size_t header_size;   // bytes before the data, within the entry's compressed size
    std::size_t trailer_size;  // bytes after the data, within it too
    // Makes the header of an entry about to be encrypted into `header`. False when the
    // system gives no random bytes.
    bool (*begin_encryption)(cipher_state& state, const char* password, const cipher_entry& entry,
                             unsigned char* header);
    // Takes the header of an encrypted entry as read: whether the password fits it.
    bool (*begin_decryption)(cipher_state& state, const char* password, const cipher_entry& entry,
                             const unsigned char* header);
    // A block of the data, in place.
    void (*encrypt)(cipher_state& state, unsigned char* data, std::size_t count);
    void (*decrypt)(cipher_state& state, unsigned char* data, std::size_t count);
    // After the last block: the trailer that belongs to the data, which an encryption
    // writes and a decryption compares with the trailer it read.
    void (*end)(cipher_state& state, unsigned char* trailer);
};

// The encryptions an entry's headers can show: AES of a strength that its AES block names,
// or AES without a block this program reads.
enum class encryption_kind { traditional, aes128, aes192, aes256, aes, other };

// The cipher of an encryption, or null when this program has none for it: such an entry is
// copied as it is, never given another cipher.
const entry_cipher* cipher_for(encryption_kind kind);

// Signal-safe: overwrites the traditional keys and the AES keystream; the library's handles
// are left to cipher_state_release.
void cipher_state_clear(cipher_state& state);

// After an entry: the AES handles closed (the library wipes their keys) and the rest
// overwritten.
void cipher_state_release(cipher_state& state);
