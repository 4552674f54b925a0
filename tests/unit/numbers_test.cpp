// Decimal text of 64-bit numbers, the character-wise searches and the CRC-32.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/text/numbers.h"

namespace {

// One byte at a time, straight from the table: what every faster form must agree with.
std::uint32_t crc32_bytewise(std::uint32_t crc, const unsigned char* data, std::size_t length)
{
    const std::uint32_t* table = crc32_table();
    // The value is inverted on the way in and again on the way out, so a returned CRC can be
    // passed back as the start of the next piece: the two inversions between pieces cancel.
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) {
        crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
    }
    return ~crc;
}

// Views the same bytes without copying them, so the pointer is good only as long as the text is.
const unsigned char* bytes_of(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

TEST(Crc32, CheckValueAndTheEdges)
{
    EXPECT_EQ(crc32_update(0, bytes_of("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, bytes_of("The quick brown fox jumps over the lazy dog"), 43), 0x414FA339u);
    // A null pointer gives 0 whatever the start value and length, while a length of 0 with real
    // data returns the start value unchanged.
    EXPECT_EQ(crc32_update(0x12345678, nullptr, 10), 0u);
    EXPECT_EQ(crc32_update(0x12345678, bytes_of("x"), 0), 0x12345678u);
    EXPECT_EQ(crc32_update(0, bytes_of(""), 0), 0u);
}

TEST(Crc32, TableIsTheReflectedPolynomial)
{
    const std::uint32_t* table = crc32_table();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    // 128 is shifted right seven times to 1, and the eighth step leaves the polynomial itself.
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t value = b;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        EXPECT_EQ(table[b], value) << b;
    }
}

TEST(Crc32, AnySplitContinuesToTheWholeValue)
{
    const char* text = "an entry's data arrives in pieces of any size";
    const std::size_t length = std::strlen(text);
    const std::uint32_t whole = crc32_update(0, bytes_of(text), length);
    // The bounds include 0 and the full length, so an empty first piece and an empty last piece
    // are tried as well.
    for (std::size_t split = 0; split <= length; ++split) {
        const std::uint32_t first = crc32_update(0, bytes_of(text), split);
        EXPECT_EQ(crc32_update(first, bytes_of(text) + split, length - split), whole) << split;
    }
}

TEST(Crc32, FastPathAgreesWithBytewiseAtEveryAlignment)
{
    // A fixed seed gives the same bytes and start values on each run, so a failure can be
    // repeated.
    std::mt19937 random(20240611);
    // The 16 extra bytes leave room for the shifted starts: the furthest read ends at 7 + 4095 =
    // 4102 of 4112.
    std::vector<unsigned char> buffer(4096 + 16);
    for (auto& byte : buffer) {
        byte = static_cast<unsigned char>(random());
    }
    // Many lengths lie just beside multiples of 8 and 16, where code that takes several bytes at
    // once has to finish the rest singly. The eight offsets put the start at each position within
    // an 8-byte word.
    const std::size_t lengths[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 63, 65, 255, 1001, 4095};
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (const std::size_t length : lengths) {
            const unsigned char* data = buffer.data() + offset;
            const std::uint32_t start = static_cast<std::uint32_t>(random());
            EXPECT_EQ(crc32_update(start, data, length), crc32_bytewise(start, data, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(FormatInt64, SignedAndUnsignedText)
{
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const auto as_unsigned = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    // The value is passed as 64 raw bits and the conversion decides how they read: all bits set is
    // -1 with "d" and 18446744073709551615 with "u". A null conversion is accepted too; 42 reads
    // the same either way.
    struct format_case {
        std::uint64_t value;
        const char* conversion;
        const char* text;
    };
    const format_case cases[] = {
        {max, "d", "-1"},
        {max, "u", "18446744073709551615"},
        {0, "d", "0"},
        {0, "u", "0"},
        {42, nullptr, "42"},
        {as_unsigned(std::numeric_limits<std::int64_t>::min()), "d", "-9223372036854775808"},
        {as_unsigned(std::numeric_limits<std::int64_t>::max()), "d", "9223372036854775807"},
        {as_unsigned(std::numeric_limits<std::int64_t>::min()), "u", "9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(format_int64(c.value, c.conversion), c.text) << c.text;
    }
}

TEST(FormatInt64, FourResultsStandTogether)
{
    const char* results[5];
    for (int k = 0; k < 5; ++k) {
        results[k] = format_int64(static_cast<std::uint64_t>(k + 1) * 1111, "u");
    }
    // Five calls were made but only the last four texts are checked: a caller may hold four
    // results at once and must not count on the oldest after a fifth call.
    EXPECT_STREQ(results[1], "2222");
    EXPECT_STREQ(results[2], "3333");
    EXPECT_STREQ(results[3], "4444");
    EXPECT_STREQ(results[4], "5555");
}

TEST(LastChar, FirstByteOfTheLastCharacter)
{
    // The result is the lead byte of the last character, not the last byte: the two-byte C3 A9
    // gives 0xC3. Empty text gives 0.
    const std::pair<const char*, unsigned char> cases[] = {
        {"C:", ':'},
        {"dir/", '/'},
        {"", 0},
        {"x", 'x'},
        {"caf\xC3\xA9", 0xC3},
        {"\xE4\xB8\xAD", 0xE4},
        {"dir\x80", 0x80},  // a stray byte is a character of its own
    };
    for (const auto& [text, last] : cases) {
        EXPECT_EQ(last_char(text), last) << text;
    }
}

TEST(FindLastChar, MatchesOnlyWholeCharacters)
{
    const char* path = "a/b/c.zip";
    EXPECT_EQ(find_last_char(path, '/'), path + 3);
    // The match is the very first character, so the search has to include the start of the text.
    EXPECT_EQ(find_last_char(path, 'a'), path);
    EXPECT_EQ(find_last_char(path, '\\'), nullptr);
    EXPECT_EQ(find_last_char("", '/'), nullptr);

    // 0xA9 and 0xB8 are only continuation bytes here, never characters.
    const char* name = "\xC3\xA9/\xE4\xB8\xAD";
    EXPECT_EQ(find_last_char(name, 0xA9), nullptr);
    EXPECT_EQ(find_last_char(name, 0xB8), nullptr);
    // The name is C3 A9, a slash, then E4 B8 AD, so the last character starts at index 3 and is
    // found by its lead byte.
    EXPECT_EQ(find_last_char(name, 0xE4), name + 3);
    EXPECT_EQ(find_last_char(name, '/'), name + 2);
}

}  // namespace
