// AES for one entry with libgcrypt: PBKDF2 keys, the little-endian counter stream, HMAC-SHA1.
#include "tools/seal/cipher/aes_entry.h"

#include <gcrypt.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace {

// 1.8.2 is the first to grow its secure memory on demand.
constexpr const char* library_min_version = "1.8.2";
// Locked at start where the system allows it: the keys, key schedules and HMAC states of
// a few dozen workers at a time. Beyond it the library adds pools of this size.
constexpr unsigned secure_pool_size = 128 * 1024;
constexpr unsigned long pbkdf2_iterations = 1000;
constexpr std::size_t aes_block_size = 16;
constexpr std::size_t sha1_size = 20;

bool start_library()
{
    if (gcry_check_version(library_min_version) == nullptr) {
        return false;
    }
    // Where locking is refused (a low RLIMIT_MEMLOCK) the pool still serves and is wiped on
    // release; the library would say so on standard error, in the middle of output that the
    // programs keep exact. Its status then says "not locked", which changes nothing.
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_AUTO_EXPAND_SECMEM, secure_pool_size);
    gcry_control(GCRYCTL_INIT_SECMEM, secure_pool_size, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
}

// Overwrites bytes that held a secret, in a way the compiler cannot drop as a dead store.
void wipe_bytes(void* bytes, std::size_t count)
{
    volatile unsigned char* at = static_cast<volatile unsigned char*>(bytes);
    while (count-- > 0) {
        *at++ = 0;
    }
}

int cipher_algorithm(std::size_t key_size)
{
    switch (key_size) {
    case 16:
        return GCRY_CIPHER_AES128;
    case 24:
        return GCRY_CIPHER_AES192;
    case 32:
        return GCRY_CIPHER_AES256;
    default:
        return 0;
    }
}

// Fills the keystream buffer with the encryption of the next counter blocks, as many as
// `wanted` bytes need (at most a batch): a short entry costs few blocks.
bool refill_keystream(aes_ctr_stream& stream, std::size_t wanted)
{
    const std::size_t blocks =
        std::min(aes_keystream_batch / aes_block_size, (wanted + aes_block_size - 1) / aes_block_size);
    for (std::size_t block = 0; block < blocks; ++block) {
        unsigned char* counter_block = stream.keystream + block * aes_block_size;
        std::uint64_t counter = stream.next_counter++;
        std::memset(counter_block + 8, 0, 8);
        // One store where the machine is little-endian: the byte loop made the stream a third
        // slower, as the compiler does not merge it.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(counter_block, &counter, 8);
        } else {
            for (int i = 0; i < 8; ++i) {
                counter_block[i] = static_cast<unsigned char>(counter & 0xFF);
                counter >>= 8;
            }
        }
    }
    stream.keystream_used = 0;
    stream.keystream_filled = 0;
    if (!stream.cipher ||
        gcry_cipher_encrypt(stream.cipher.get(), stream.keystream, blocks * aes_block_size, nullptr, 0) != 0) {
        return false;
    }
    stream.keystream_filled = blocks * aes_block_size;
    return true;
}

// data ^= pad, eight bytes at a time where it can.
void xor_into(unsigned char* data, const unsigned char* pad, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::uint64_t mask;
        std::memcpy(&word, data + i, 8);
        std::memcpy(&mask, pad + i, 8);
        word ^= mask;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < count; ++i) {
        data[i] ^= pad[i];
    }
}

void mac_write(aes_entry_cipher& cipher, const unsigned char* data, std::size_t count)
{
    if (count == 0) {
        return;
    }
    if (!cipher.mac || gcry_mac_write(cipher.mac.get(), data, count) != 0) {
        cipher.failed = true;
    }
}

}  // namespace

std::optional<aes_strength> aes_strength_from_byte(std::uint8_t value)
{
    if (value < 1 || value > 3) {
        return std::nullopt;
    }
    return static_cast<aes_strength>(value);
}

bool aes_library_ready()
{
    static const bool ready = start_library();
    return ready;
}

std::optional<aes_block> aes_block_read(std::span<const unsigned char> data)
{
    if (data.size() < aes_block_data_size || data[2] != 'A' || data[3] != 'E') {
        return std::nullopt;
    }
    aes_block block;
    block.vendor_version = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const std::optional<aes_strength> strength = aes_strength_from_byte(data[4]);
    if ((block.vendor_version != 1 && block.vendor_version != 2) || !strength) {
        return std::nullopt;
    }
    block.strength = *strength;
    block.method = static_cast<std::uint16_t>(data[5] | data[6] << 8);
    return block;
}

std::array<unsigned char, aes_block_data_size> aes_block_data(const aes_block& block)
{
    return {static_cast<unsigned char>(block.vendor_version & 0xFF),
            static_cast<unsigned char>(block.vendor_version >> 8),
            'A',
            'E',
            static_cast<unsigned char>(block.strength),
            static_cast<unsigned char>(block.method & 0xFF),
            static_cast<unsigned char>(block.method >> 8)};
}

std::uint16_t aes_vendor_version_for(std::uint64_t uncompressed_size)
{
    return uncompressed_size >= aes_ae1_from_size ? 1 : 2;
}

void aes_keys_release::operator()(aes_entry_keys* keys) const
{
    wipe_bytes(keys, sizeof *keys);
    gcry_free(keys);
}

aes_keys aes_derive_keys(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                         aes_strength strength)
{
    if (!aes_library_ready() || salt.size() != aes_salt_size(strength)) {
        return nullptr;
    }
    void* memory = gcry_malloc_secure(sizeof(aes_entry_keys));
    if (memory == nullptr) {
        return nullptr;
    }
    aes_keys keys(new (memory) aes_entry_keys{});
    keys->strength = strength;
    // The library takes no null passphrase, even of length 0.
    static const unsigned char no_password = 0;
    const void* password_bytes = password.empty() ? &no_password : password.data();
    // Derived into ordinary memory first: given a buffer in secure memory, the library runs
    // PBKDF2 in secure memory too and takes the pool's one lock twice for each of the 1000
    // iterations, so that workers deriving side by side go slower than one alone. In ordinary
    // memory it leaves unwiped only its scratch of the last PBKDF2 block (the end of the HMAC
    // key and the verifier, never the AES key); the copy here is wiped at once.
    unsigned char derived[sizeof keys->material];
    const std::size_t derived_size = 2 * aes_key_size(strength) + aes_verifier_size;
    const bool done = gcry_kdf_derive(password_bytes, password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt.data(),
                                      salt.size(), pbkdf2_iterations, derived_size, derived) == 0;
    if (done) {
        std::memcpy(keys->material, derived, derived_size);
    }
    wipe_bytes(derived, sizeof derived);
    return done ? std::move(keys) : nullptr;
}

std::span<const unsigned char> aes_cipher_key(const aes_entry_keys& keys)
{
    return {keys.material, aes_key_size(keys.strength)};
}

std::span<const unsigned char> aes_hmac_key(const aes_entry_keys& keys)
{
    return {keys.material + aes_key_size(keys.strength), aes_key_size(keys.strength)};
}

std::span<const unsigned char, aes_verifier_size> aes_verifier(const aes_entry_keys& keys)
{
    return std::span<const unsigned char, aes_verifier_size>(keys.material + 2 * aes_key_size(keys.strength),
                                                             aes_verifier_size);
}

bool aes_verifier_matches(const aes_entry_keys& keys, std::span<const unsigned char, aes_verifier_size> stored)
{
    return std::equal(stored.begin(), stored.end(), aes_verifier(keys).begin());
}

void aes_cipher_close::operator()(gcry_cipher_handle* handle) const
{
    gcry_cipher_close(handle);
}

void aes_mac_close::operator()(gcry_mac_handle* handle) const
{
    gcry_mac_close(handle);
}

aes_ctr_stream::~aes_ctr_stream()
{
    // The keystream is no key, but with the ciphertext it gives the plain data.
    wipe_bytes(keystream, sizeof keystream);
}

bool aes_ctr_start(aes_ctr_stream& stream, std::span<const unsigned char> key)
{
    stream.cipher.reset();
    stream.next_counter = 1;
    stream.keystream_used = 0;
    stream.keystream_filled = 0;
    stream.failed = false;
    const int algorithm = cipher_algorithm(key.size());
    gcry_cipher_hd_t handle = nullptr;
    const bool opened = algorithm != 0 && aes_library_ready() &&
                        gcry_cipher_open(&handle, algorithm, GCRY_CIPHER_MODE_ECB, GCRY_CIPHER_SECURE) == 0;
    stream.cipher.reset(handle);
    stream.failed = !opened || gcry_cipher_setkey(handle, key.data(), key.size()) != 0;
    if (stream.failed) {
        stream.cipher.reset();
    }
    return !stream.failed;
}

void aes_ctr_apply(aes_ctr_stream& stream, unsigned char* data, std::size_t count)
{
    while (count > 0) {
        if (stream.keystream_used == stream.keystream_filled && !refill_keystream(stream, count)) {
            stream.failed = true;
            return;
        }
        const std::size_t step = std::min(count, stream.keystream_filled - stream.keystream_used);
        xor_into(data, stream.keystream + stream.keystream_used, step);
        stream.keystream_used += step;
        data += step;
        count -= step;
    }
}

bool aes_entry_start(aes_entry_cipher& cipher, const aes_entry_keys& keys)
{
    cipher.mac.reset();
    cipher.failed = !aes_ctr_start(cipher.stream, aes_cipher_key(keys));
    if (cipher.failed) {
        return false;
    }
    gcry_mac_hd_t handle = nullptr;
    const bool opened = gcry_mac_open(&handle, GCRY_MAC_HMAC_SHA1, GCRY_MAC_FLAG_SECURE, nullptr) == 0;
    cipher.mac.reset(handle);
    const std::span<const unsigned char> key = aes_hmac_key(keys);
    cipher.failed = !opened || gcry_mac_setkey(handle, key.data(), key.size()) != 0;
    if (cipher.failed) {
        cipher.mac.reset();
    }
    return !cipher.failed;
}

void aes_entry_encrypt(aes_entry_cipher& cipher, unsigned char* data, std::size_t count)
{
    aes_ctr_apply(cipher.stream, data, count);
    mac_write(cipher, data, count);
}

void aes_entry_decrypt(aes_entry_cipher& cipher, unsigned char* data, std::size_t count)
{
    mac_write(cipher, data, count);
    aes_ctr_apply(cipher.stream, data, count);
}

void aes_entry_authenticate(aes_entry_cipher& cipher, const unsigned char* data, std::size_t count)
{
    mac_write(cipher, data, count);
}

bool aes_entry_finish(aes_entry_cipher& cipher, std::array<unsigned char, aes_auth_code_size>& code)
{
    unsigned char full[sha1_size];
    std::size_t length = sizeof full;
    const bool read = cipher.mac && gcry_mac_read(cipher.mac.get(), full, &length) == 0 && length == sha1_size;
    if (read) {
        std::copy_n(full, aes_auth_code_size, code.begin());
    }
    wipe_bytes(full, sizeof full);
    return read && !cipher.failed && !cipher.stream.failed;
}
