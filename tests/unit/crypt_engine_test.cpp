// The traditional cipher: key schedule, round trips and the encryption header.
#include <gtest/gtest.h>

#include <string>

#include "tools/seal/cipher/traditional_cipher.h"

namespace {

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
        const unsigned char mask = keystream_byte(state);
        keys_update(state, static_cast<unsigned char>(c));
        expected += static_cast<char>(static_cast<unsigned char>(c) ^ mask);
    }
    std::string encoded = text;
    keys_init(state, "pw");
    encode_bytes(state, reinterpret_cast<unsigned char*>(encoded.data()), encoded.size());
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(decoded(encoded, "pw"), text);
    EXPECT_NE(decoded(encoded, "pW"), text);
}

TEST(CryptHeader, CheckBytesDecodeAndHeadersDiffer)
{
    cipher_keys state;
    unsigned char header[CRYPT_HEADER_SIZE];
    ASSERT_TRUE(make_crypt_header(state, "secret", 0x12345678, header));
    // The keys stand after the header: the data continues the same stream.
    unsigned char data[3] = {'a', 'b', 'c'};
    encode_bytes(state, data, sizeof data);
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(data), sizeof data);
    ASSERT_TRUE(make_crypt_header(state, "secret", 0x12345678, header));
    bytes.append(reinterpret_cast<const char*>(header), sizeof header);

    const std::string first = decoded(bytes.substr(0, 15), "secret");
    EXPECT_EQ(static_cast<unsigned char>(first[10]), 0x34);
    EXPECT_EQ(static_cast<unsigned char>(first[11]), 0x12);
    EXPECT_EQ(first.substr(12), "abc");
    const std::string second = decoded(bytes.substr(15, 12), "secret");
    EXPECT_EQ(second.substr(10), first.substr(10, 2));

    EXPECT_NE(bytes.substr(0, 10), bytes.substr(15, 10)) << "the first ten bytes are random";
}

}  // namespace
