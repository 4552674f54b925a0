// The traditional cipher: key schedule, round trips, the encryption header and its pipeline row.
#include <gtest/gtest.h>

#include <string>

#include "core/format/zip_format.h"
#include "core/model/archive_state.h"
#include "tools/seal/cipher/cipher.h"
#include "tools/seal/cipher/traditional_cipher.h"

namespace {

// Tests the traditional ZIP cipher from its bare keys up to the row through which entries use it.
// Three key words hold the state: keys_init derives them from the password, and each plain byte
// then moves them on. Bytes must therefore pass in order, and a decoder must start from the same
// password as the encoder. The helper decoded does this with fresh keys on a copy, so the caller's
// bytes stay encrypted for further checks.
std::string decoded(const std::string& bytes, const char* password)
{
    std::string plain = bytes;
    cipher_keys state;
    keys_init(state, password);
    decode_bytes(state, reinterpret_cast<unsigned char*>(plain.data()), plain.size());
    return plain;
}

TEST(CryptKeys, InitialisedFromThePassword)
{
    struct row {
        const char* password;
        std::uint32_t key0, key1, key2;
        unsigned char stream;
    };
    const row rows[] = {
        {"", 0x12345678, 0x23456789, 0x34567890, 0xAB},
        {"secret", 0xDDA9E469, 0x96212999, 0xF9FC9651, 0xC8},
        {"TolSeal password", 0x46E02E8F, 0x1A43401B, 0xB0DABCCC, 0xF2},
    };
    for (const row& r : rows) {
        cipher_keys state;
        keys_init(state, r.password);
        EXPECT_EQ(state.key0, r.key0) << r.password;
        EXPECT_EQ(state.key1, r.key1) << r.password;
        EXPECT_EQ(state.key2, r.key2) << r.password;
        EXPECT_EQ(keystream_byte(state), r.stream) << r.password;
        EXPECT_EQ(keystream_byte(state), r.stream) << "the keystream byte changes no key";
    }
}

TEST(CryptKeys, BlockLoopsMatchTheSingleByteSteps)
{
    const std::string text = "The quick brown fox\x00\xFF\x80 jumps";
    std::string expected;
    cipher_keys state;
    keys_init(state, "pw");
    for (const char c : text) {
        // The mask has to be taken before the update, because the update mixes in the plain byte
        // and so changes the next mask. This loop is the reference that encode_bytes is compared
        // with.
        const unsigned char mask = keystream_byte(state);
        keys_update(state, static_cast<unsigned char>(c));
        expected += static_cast<char>(static_cast<unsigned char>(c) ^ mask);
    }
    std::string encoded = text;
    // The loop above has moved the keys on, so they are set up again before the same text is
    // encoded in one call.
    keys_init(state, "pw");
    encode_bytes(state, reinterpret_cast<unsigned char*>(encoded.data()), encoded.size());
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(decoded(encoded, "pw"), text);
    EXPECT_NE(decoded(encoded, "pW"), text);
}

TEST(CryptHeader, CheckBytesDecodeAndHeadersDiffer)
{
    cipher_keys state;
    unsigned char header[crypt_header_size];
    ASSERT_TRUE(make_crypt_header(state, "secret", 0x12345678, header));
    // The keys stand after the header: the data continues the same stream.
    unsigned char data[3] = {'a', 'b', 'c'};
    encode_bytes(state, data, sizeof data);
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(data), sizeof data);
    // The second header uses the same state variable, yet it decodes below from fresh keys, so
    // make_crypt_header has to restart the keys from the password and not continue the stream.
    ASSERT_TRUE(make_crypt_header(state, "secret", 0x12345678, header));
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);

    // The first 15 bytes are the 12-byte header and the three data bytes, decoded as one stream.
    const std::string first = decoded(bytes.substr(0, 15), "secret");
    // The last two header bytes carry the upper half of the value, low byte first: 0x12345678
    // gives 0x34 and then 0x12.
    EXPECT_EQ(static_cast<unsigned char>(first[10]), 0x34);
    EXPECT_EQ(static_cast<unsigned char>(first[11]), 0x12);
    EXPECT_EQ(first.substr(12), "abc");
    const std::string second = decoded(bytes.substr(15, 12), "secret");
    // The check bytes agree after decoding even though the random bytes before them differ.
    EXPECT_EQ(second.substr(10), first.substr(10, 2));

    EXPECT_NE(bytes.substr(0, 10), bytes.substr(15, 10)) << "the first ten bytes are random";
}

// An encryption header made by hand: eleven fixed bytes, then `check`, encrypted.
std::string sealed_header(const char* password, unsigned char check)
{
    // The fixed bytes make the header the same on every run, unlike one from make_crypt_header, so
    // the outcomes for wrong passwords below are repeatable.
    std::string header = "123456789ab";
    header.push_back(static_cast<char>(check));
    cipher_keys state;
    keys_init(state, password);
    encode_bytes(state, reinterpret_cast<unsigned char*>(header.data()), header.size());
    return header;
}

TEST(TraditionalCipherRow, ChecksThePasswordByTheRightByteAndRoundTrips)
{
    const entry_cipher* cipher = cipher_for(encryption_kind::traditional);
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(cipher_for(encryption_kind::aes), nullptr) << "AES entries are copied, never given this cipher";
    EXPECT_EQ(cipher_for(encryption_kind::other), nullptr);
    EXPECT_EQ(cipher->header_size, crypt_header_size);
    EXPECT_EQ(cipher->trailer_size, 0u);

    // The check byte is the CRC's high byte, or the time's second byte with a data descriptor.
    const cipher_entry plain{0xA1B2C3D4, 0x00005E00, 0};
    const cipher_entry described{0xA1B2C3D4, 0x00005E00, flag_data_descriptor};
    const std::string by_crc = sealed_header("pw", 0xA1);
    const std::string by_time = sealed_header("pw", 0x5E);
    const auto* crc_bytes = reinterpret_cast<const unsigned char*>(by_crc.data());
    const auto* time_bytes = reinterpret_cast<const unsigned char*>(by_time.data());
    cipher_state state;
    EXPECT_TRUE(cipher->begin_decryption(state, "pw", plain, crc_bytes));
    // Only the flag differs from the call before: the decoded check byte is still 0xA1, but 0x5E
    // from the time is now expected.
    EXPECT_FALSE(cipher->begin_decryption(state, "pw", described, crc_bytes));
    EXPECT_TRUE(cipher->begin_decryption(state, "pw", described, time_bytes));
    EXPECT_FALSE(cipher->begin_decryption(state, "pw", plain, time_bytes));
    // A single check byte lets about one wrong password in 256 through, so another password or
    // header put here might be accepted by chance.
    EXPECT_FALSE(cipher->begin_decryption(state, "pW", plain, crc_bytes));

    // A header it makes fits the same entry and password, and the data come back.
    unsigned char header[cipher_header_limit];
    ASSERT_TRUE(cipher->begin_encryption(state, "secret", plain, header));
    unsigned char data[] = {'d', 'a', 't', 'a'};
    cipher->encrypt(state, data, sizeof data);
    // The encrypting state has moved past the data, so decryption needs a state of its own,
    // started from the header.
    cipher_state other;
    ASSERT_TRUE(cipher->begin_decryption(other, "secret", plain, header));
    cipher->decrypt(other, data, sizeof data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), sizeof data), "data");

    cipher_state_clear(other);
    // The OR is zero only when each of the three keys is zero.
    EXPECT_EQ(other.traditional.key0 | other.traditional.key1 | other.traditional.key2, 0u);
}

}  // namespace
