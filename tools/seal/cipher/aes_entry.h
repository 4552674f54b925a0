// AES for one entry: keys from the password, the counter-mode stream and the authentication code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// libgcrypt's handles, as gcrypt.h declares them.
struct gcry_cipher_handle;
struct gcry_mac_handle;

// An entry's data, encrypted: salt | password verifier | ciphertext (as long as the
// compressed data) | authentication code. The keys come from PBKDF2-HMAC-SHA1 with 1000
// iterations; the cipher is AES in counter mode with a 64-bit little-endian counter from 1,
// and the code the first 10 bytes of HMAC-SHA1 over the ciphertext. All three are
// libgcrypt's, which keeps the derived keys, key schedules and HMAC states in its secure
// memory (locked where the system allows it, wiped on release).

// The strength byte of the entry's AES block.
enum class aes_strength : std::uint8_t { aes128 = 1, aes192 = 2, aes256 = 3 };

constexpr std::size_t aes_verifier_size = 2;
constexpr std::size_t aes_auth_code_size = 10;
constexpr std::size_t aes_max_key_size = 32;
constexpr std::size_t aes_max_salt_size = 16;
// The data bytes of the AES block (ID 0x9901) as written; a reader takes longer ones too.
constexpr std::size_t aes_block_data_size = 7;
// AE-2 (CRC 0) for entries below this uncompressed size, AE-1 (the real CRC) from it on:
// some readers check the CRC of every AE-2 entry that is not below it.
constexpr std::uint64_t aes_ae1_from_size = 20;

// The strength of a strength byte, or none for a value that names no AES key size.
std::optional<aes_strength> aes_strength_from_byte(std::uint8_t value);
// AES key (and HMAC key) bytes: 16, 24, 32. Salt bytes: 8, 12, 16.
constexpr std::size_t aes_key_size(aes_strength strength)
{
    return 8 + 8 * static_cast<std::size_t>(strength);
}
constexpr std::size_t aes_salt_size(aes_strength strength)
{
    return aes_key_size(strength) / 2;
}
// What encryption adds to the compressed size: salt, verifier and code (20, 24, 28).
constexpr std::size_t aes_added_size(aes_strength strength)
{
    return aes_salt_size(strength) + aes_verifier_size + aes_auth_code_size;
}

// Makes libgcrypt ready once per process: its version checked and its secure memory set up,
// without a warning on standard error where the system refuses to lock that memory. Safe to
// call from any thread; the routines below that use the library call it. False when the
// linked library is older than the one they need.
[[nodiscard]] bool aes_library_ready();

// ---- The AES block (0x9901) ---------------------------------------------------------

struct aes_block {
    std::uint16_t vendor_version = 2;  // 1: AE-1, 2: AE-2
    aes_strength strength = aes_strength::aes256;
    std::uint16_t method = 0;          // the compression method of the data under the cipher
};

// The block's data read from `data` (the bytes after its ID and size): none unless it holds
// at least the 7 bytes, vendor "AE", version 1 or 2 and a known strength.
std::optional<aes_block> aes_block_read(std::span<const unsigned char> data);
// The block's 7 data bytes, to follow its ID and size.
std::array<unsigned char, aes_block_data_size> aes_block_data(const aes_block& block);
// The vendor version to write for an entry of that uncompressed size.
std::uint16_t aes_vendor_version_for(std::uint64_t uncompressed_size);

// ---- Keys ---------------------------------------------------------------------------

// What PBKDF2 derives for one entry, in secure memory: the AES key, the HMAC key (of the
// same size) and the verifier, in that order.
struct aes_entry_keys {
    aes_strength strength = aes_strength::aes256;
    unsigned char material[2 * aes_max_key_size + aes_verifier_size] = {};
};
// Wipes the keys and gives their secure memory back.
struct aes_keys_release {
    void operator()(aes_entry_keys* keys) const;
};
using aes_keys = std::unique_ptr<aes_entry_keys, aes_keys_release>;

// The keys for `password` (its bytes as they are, UTF-8 for what was typed) and the entry's
// `salt`, which must be aes_salt_size(strength) bytes. Null when the library is not ready,
// the salt has another size, secure memory is exhausted or the derivation fails.
aes_keys aes_derive_keys(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                         aes_strength strength);
std::span<const unsigned char> aes_cipher_key(const aes_entry_keys& keys);
std::span<const unsigned char> aes_hmac_key(const aes_entry_keys& keys);
std::span<const unsigned char, aes_verifier_size> aes_verifier(const aes_entry_keys& keys);
// Whether the entry's stored verifier is the one these keys give. A match does not prove the
// password (one wrong password in 65,536 matches): the authentication code does.
bool aes_verifier_matches(const aes_entry_keys& keys, std::span<const unsigned char, aes_verifier_size> stored);

// ---- The counter-mode stream ---------------------------------------------------------

struct aes_cipher_close {
    void operator()(gcry_cipher_handle* handle) const;
};
struct aes_mac_close {
    void operator()(gcry_mac_handle* handle) const;
};

// The keystream of one entry, fed the data in pieces of any size: it goes on where the last
// piece ended, within a block too. The counter blocks of a batch are encrypted in one
// library call (ECB), since the library's own counter mode counts big-endian.
constexpr std::size_t aes_keystream_batch = 4096;
struct aes_ctr_stream {
    std::unique_ptr<gcry_cipher_handle, aes_cipher_close> cipher;  // ECB, key in secure memory
    std::uint64_t next_counter = 1;    // the counter of the next block to encrypt
    std::size_t keystream_used = 0;    // bytes of `keystream` already spent
    std::size_t keystream_filled = 0;  // bytes of `keystream` made
    bool failed = false;               // a library call failed: the bytes are not to be kept
    alignas(16) unsigned char keystream[aes_keystream_batch] = {};

    aes_ctr_stream() = default;
    aes_ctr_stream(const aes_ctr_stream&) = delete;
    aes_ctr_stream& operator=(const aes_ctr_stream&) = delete;
    ~aes_ctr_stream();
};

// Starts the stream with `key` (16, 24 or 32 bytes) at counter 1. False when the library
// refuses the key or has no secure memory for it.
[[nodiscard]] bool aes_ctr_start(aes_ctr_stream& stream, std::span<const unsigned char> key);
// XORs the next `count` bytes of the keystream into `data`: encrypts and decrypts alike.
// A library failure sets `failed` and is reported by aes_entry_finish.
void aes_ctr_apply(aes_ctr_stream& stream, unsigned char* data, std::size_t count);

// ---- One entry: stream and authentication code ---------------------------------------

struct aes_entry_cipher {
    aes_ctr_stream stream;
    std::unique_ptr<gcry_mac_handle, aes_mac_close> mac;  // HMAC-SHA1, in secure memory
    bool failed = false;  // the start or a call of the HMAC failed
};

// Starts the stream and the HMAC with the entry's keys. False when the library fails.
[[nodiscard]] bool aes_entry_start(aes_entry_cipher& cipher, const aes_entry_keys& keys);
// Encrypts the next `count` bytes in place and adds the ciphertext to the code.
void aes_entry_encrypt(aes_entry_cipher& cipher, unsigned char* data, std::size_t count);
// Adds the next `count` bytes of ciphertext to the code and decrypts them in place.
void aes_entry_decrypt(aes_entry_cipher& cipher, unsigned char* data, std::size_t count);
// Adds ciphertext to the code without decrypting it: the code can be checked before any
// plain byte is made.
void aes_entry_authenticate(aes_entry_cipher& cipher, const unsigned char* data, std::size_t count);
// The authentication code of all the ciphertext fed in. False when any library call of the
// entry failed: its output bytes are then not to be kept.
[[nodiscard]] bool aes_entry_finish(aes_entry_cipher& cipher, std::array<unsigned char, aes_auth_code_size>& code);
