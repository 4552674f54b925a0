// The cipher: key schedule, keystream and the encryption header.
#include "tools/seal/crypt_engine.h"

#include "core/diagnostics.h"
#include "core/numbers.h"
#include "core/out_write.h"
#include "core/status.h"
#include "platform/platform.h"

cipher_keys keys;

namespace {

constexpr std::size_t random_header_bytes = 10;

const std::uint32_t* const crc_table = crc32_table();

inline std::uint32_t crc_step(std::uint32_t crc, unsigned char byte)
{
    return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

inline void update(cipher_keys& k, unsigned char plain)
{
    k.key0 = crc_step(k.key0, plain);
    k.key1 = (k.key1 + (k.key0 & 0xFF)) * 134775813u + 1;
    k.key2 = crc_step(k.key2, static_cast<unsigned char>(k.key1 >> 24));
}

inline unsigned char stream_byte(const cipher_keys& k)
{
    const std::uint32_t temp = (k.key2 & 0xFFFF) | 2;
    return static_cast<unsigned char>(((temp * (temp ^ 1)) >> 8) & 0xFF);
}

}  // namespace

void keys_init(const char* password)
{
    keys.key0 = 0x12345678;
    keys.key1 = 0x23456789;
    keys.key2 = 0x34567890;
    for (const char* p = password; *p; ++p) {
        update(keys, static_cast<unsigned char>(*p));
    }
}

void keys_update(unsigned char plain)
{
    update(keys, plain);
}

unsigned char keystream_byte()
{
    return stream_byte(keys);
}

// The block loops keep the keys in locals, so each byte costs a few table look-ups and a
// multiplication, with nothing written back to memory until the block ends.
void encode_bytes(unsigned char* data, std::size_t count)
{
    cipher_keys k = keys;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char mask = stream_byte(k);
        update(k, data[i]);
        data[i] ^= mask;
    }
    keys = k;
}

void decode_bytes(unsigned char* data, std::size_t count)
{
    cipher_keys k = keys;
    for (std::size_t i = 0; i < count; ++i) {
        data[i] ^= stream_byte(k);
        update(k, data[i]);
    }
    keys = k;
}

std::uint32_t make_crypt_header(const char* password, std::uint32_t check)
{
    unsigned char header[CRYPT_HEADER_SIZE];
    // The random bytes make every header different, so they must not be guessable.
    if (!secure_random_bytes(header, random_header_bytes)) {
        fatal_error(ZE_COMPERR, "no secure random source for the encryption header");
    }
    keys_init(password);
    encode_bytes(header, random_header_bytes);
    keys_init(password);
    encode_bytes(header, random_header_bytes);
    header[10] = static_cast<unsigned char>(check >> 16);
    header[11] = static_cast<unsigned char>(check >> 24);
    encode_bytes(header + random_header_bytes, 2);
    return out_write(header, CRYPT_HEADER_SIZE, KIND_ENTRY_DATA);
}

void keys_clear()
{
    volatile std::uint32_t* words[] = {&keys.key0, &keys.key1, &keys.key2};
    for (volatile std::uint32_t* word : words) {
        *word = 0;
    }
}
