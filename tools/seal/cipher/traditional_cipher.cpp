// The traditional cipher: key schedule, keystream, encryption header, and its pipeline row.
#include "tools/seal/cipher/traditional_cipher.h"

#include <cstring>

#include "core/format/zip_format.h"
#include "core/model/archive_state.h"
#include "core/text/numbers.h"
#include "platform/platform.h"
#include "tools/seal/cipher/cipher.h"

namespace {

constexpr std::size_t random_header_bytes = 10;
constexpr std::uint32_t key1_multiplier = 134775813u;

const std::uint32_t* const crc_table = crc32_table();

inline std::uint32_t crc_step(std::uint32_t crc, unsigned char byte)
{
    return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

inline void update(cipher_keys& k, unsigned char plain)
{
    k.key0 = crc_step(k.key0, plain);
    k.key1 = (k.key1 + (k.key0 & 0xFF)) * key1_multiplier + 1;
    k.key2 = crc_step(k.key2, static_cast<unsigned char>(k.key1 >> 24));
}

inline unsigned char stream_byte(const cipher_keys& k)
{
    const std::uint32_t temp = (k.key2 & 0xFFFF) | 2;
    return static_cast<unsigned char>(((temp * (temp ^ 1)) >> 8) & 0xFF);
}

// Tables for the decryption loop, made from the CRC table: the low byte of each entry, and
// each entry with bit 1 set and with bit 0 then flipped, the two factors of the keystream
// product before the rest of key2 is mixed in.
struct decode_tables {
    std::uint32_t low_byte[256];
    std::uint32_t factor[256];
    std::uint32_t factor_flipped[256];
};

decode_tables make_decode_tables()
{
    decode_tables tables;
    for (std::size_t i = 0; i < 256; ++i) {
        tables.low_byte[i] = crc_table[i] & 0xFF;
        tables.factor[i] = crc_table[i] | 2;
        tables.factor_flipped[i] = (crc_table[i] | 2) ^ 1;
    }
    return tables;
}

const decode_tables tables = make_decode_tables();

}  // namespace

void keys_init(cipher_keys& state, const char* password)
{
    state.key0 = 0x12345678;
    state.key1 = 0x23456789;
    state.key2 = 0x34567890;
    for (const char* p = password; *p; ++p) {
        update(state, static_cast<unsigned char>(*p));
    }
}

void keys_update(cipher_keys& state, unsigned char plain)
{
    update(state, plain);
}

unsigned char keystream_byte(const cipher_keys& state)
{
    return stream_byte(state);
}

// The block loops keep the keys in locals, so each byte costs a few table look-ups and a
// multiplication, with nothing written back to memory until the block ends.
void encode_bytes(cipher_keys& state, unsigned char* data, std::size_t count)
{
    cipher_keys k = state;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char mask = stream_byte(k);
        update(k, data[i]);
        data[i] ^= mask;
    }
    state = k;
}

// Decryption is one serial chain: each keystream byte comes from key2, which the plaintext
// byte before it moved, so the loop is as fast as that chain is short. It is kept short by
// moving work off it:
// - only bits 8-15 of the keystream product are used, and they depend on the low 16 bits
//   of its factors alone, so key2 is not masked; the two factors (key2 with bit 1 set, and
//   that with bit 0 flipped) come straight from the tables, the rest of key2 (known a step
//   earlier) mixed in, instead of two steps after key2's look-up;
// - key0 and the cipher byte are mixed in above the product's low byte, so one xor and one
//   byte extraction give key0's table index; the plaintext byte is taken aside;
// - key0's new low byte, which drives key1, comes from the byte table and key0's second
//   byte, without waiting for the whole new key0;
// - key2's low byte is mixed in at the top of key1, so one shift gives key2's index.
void decode_bytes(cipher_keys& state, unsigned char* data, std::size_t count)
{
    std::uint32_t key0 = state.key0;
    std::uint32_t key1 = state.key1;
    std::uint32_t key2 = state.key2;
    std::uint32_t factor = key2 | 2;
    std::uint32_t factor_flipped = factor ^ 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t cipher = data[i];
        const std::uint32_t product = factor * factor_flipped;
        const std::uint32_t index0 = ((product ^ ((key0 ^ cipher) << 8)) >> 8) & 0xFF;
        data[i] = static_cast<unsigned char>((product >> 8) ^ cipher);
        const std::uint32_t key0_low = tables.low_byte[index0] ^ ((key0 >> 8) & 0xFF);
        key0 = crc_table[index0] ^ (key0 >> 8);
        key1 = (key1 + key0_low) * key1_multiplier + 1;
        const std::uint32_t index2 = (key1 ^ (key2 << 24)) >> 24;
        const std::uint32_t rest = key2 >> 8;
        key2 = crc_table[index2] ^ rest;
        factor = tables.factor[index2] ^ (rest & ~2u);
        factor_flipped = tables.factor_flipped[index2] ^ (rest & ~2u);
    }
    state = cipher_keys{key0, key1, key2};
}

bool make_crypt_header(cipher_keys& state, const char* password, std::uint32_t check, unsigned char* header)
{
    // The random bytes make every header different, so they must not be guessable.
    if (!secure_random_bytes(header, random_header_bytes)) {
        return false;
    }
    keys_init(state, password);
    encode_bytes(state, header, random_header_bytes);
    keys_init(state, password);
    encode_bytes(state, header, random_header_bytes);
    header[10] = static_cast<unsigned char>(check >> 16);
    header[11] = static_cast<unsigned char>(check >> 24);
    encode_bytes(state, header + random_header_bytes, 2);
    return true;
}

namespace {

bool begin_encryption(cipher_state& state, const char* password, const cipher_entry& entry, unsigned char* header)
{
    return make_crypt_header(state.traditional, password, entry.crc, header);
}

bool begin_decryption(cipher_state& state, const char* password, const cipher_entry& entry,
                      const unsigned char* header)
{
    unsigned char plain[crypt_header_size];
    std::memcpy(plain, header, sizeof plain);
    keys_init(state.traditional, password);
    decode_bytes(state.traditional, plain, sizeof plain);
    // An entry with a data descriptor may have been written before its CRC was known, so
    // its check byte is the high byte of its time instead.
    const unsigned char check = (entry.flags & flag_data_descriptor) ? static_cast<unsigned char>(entry.dos_time >> 8)
                                                                     : static_cast<unsigned char>(entry.crc >> 24);
    return plain[crypt_header_size - 1] == check;
}

void encrypt(cipher_state& state, unsigned char* data, std::size_t count)
{
    encode_bytes(state.traditional, data, count);
}

void decrypt(cipher_state& state, unsigned char* data, std::size_t count)
{
    decode_bytes(state.traditional, data, count);
}

// No trailer follows the data.
void end(cipher_state&, unsigned char*) {}

}  // namespace

static_assert(crypt_header_size <= cipher_header_limit, "the pipeline holds a header of at most cipher_header_limit");
const entry_cipher traditional_cipher{crypt_header_size, 0, begin_encryption, begin_decryption, encrypt, decrypt, end};
