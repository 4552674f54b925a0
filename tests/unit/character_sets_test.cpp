// The platform's character sets: UTF-8 as the local set and code page 437 as the OEM set.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

// UTF-8 of the OEM bytes 0x80 to 0xFF, as Python's cp437 codec decodes them.
const char* const cp437_upper_half[128] = {
    "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2", "\xC3\xA4", "\xC3\xA0", "\xC3\xA5", "\xC3\xA7",
    "\xC3\xAA", "\xC3\xAB", "\xC3\xA8", "\xC3\xAF", "\xC3\xAE", "\xC3\xAC", "\xC3\x84", "\xC3\x85",
    "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4", "\xC3\xB6", "\xC3\xB2", "\xC3\xBB", "\xC3\xB9",
    "\xC3\xBF", "\xC3\x96", "\xC3\x9C", "\xC2\xA2", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7", "\xC6\x92",
    "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA", "\xC3\xB1", "\xC3\x91", "\xC2\xAA", "\xC2\xBA",
    "\xC2\xBF", "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD", "\xC2\xBC", "\xC2\xA1", "\xC2\xAB", "\xC2\xBB",
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2", "\xE2\x95\x96",
    "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97", "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90",
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC", "\xE2\x95\xA7",
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99", "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB",
    "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",
    "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80", "\xCE\xA3", "\xCF\x83", "\xC2\xB5", "\xCF\x84",
    "\xCE\xA6", "\xCE\x98", "\xCE\xA9", "\xCE\xB4", "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5", "\xE2\x88\xA9",
    "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7", "\xE2\x89\x88",
    "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0", "\xC2\xA0",
};

// Holds each byte value once, in order, so position and value agree. Byte 0 comes first, which is
// why the result has to travel as a std::string with its length; as a C string it would be empty.
std::string all_oem_bytes()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

TEST(OemToLocal, EveryByteDecodesAsCodePage437)
{
    // The lower half maps to itself. The one-character strings carry their length, so byte 0 is
    // tested as a text of one NUL and not as an empty one.
    for (int b = 0; b < 128; ++b) {
        EXPECT_EQ(oem_to_local(std::string(1, static_cast<char>(b))), std::string(1, static_cast<char>(b))) << b;
    }
    for (int b = 0x80; b < 0x100; ++b) {
        // The table starts at byte 0x80, hence the subtraction: byte 0x82 reads entry 2,
        // "\xC3\xA9".
        EXPECT_EQ(oem_to_local(std::string(1, static_cast<char>(b))), cp437_upper_half[b - 0x80]) << b;
    }
}

TEST(LocalToOem, AllOemBytesRoundTripExactly)
{
    const std::string oem = all_oem_bytes();
    bool lossy = false;
    // The inner call widens each byte from 0x80 up to two or three UTF-8 bytes and the outer call
    // brings it back to one. Equality needs every OEM byte to have a character of its own; two
    // bytes sharing one could not both return.
    EXPECT_EQ(local_to_oem(oem_to_local(oem), &lossy), oem);
    EXPECT_FALSE(lossy);
}

TEST(LocalToOem, CharactersTheCodePageLacksBecomeUnderscore)
{
    struct conversion_case {
        const char* local;
        const char* oem;
        bool lossy;
    };
    // A well-formed character the code page lacks costs one underscore whatever its length, while
    // bytes that form no sequence are replaced one by one: "\xC0\x80" gives two. Some literals are
    // split in two because a hex escape takes in every hex digit after it, so the "5" and the "b"
    // would otherwise join the escape.
    const conversion_case cases[] = {
        {"plain.txt", "plain.txt", false},
        {"caf\xC3\xA9", "caf\x82", false},
        {"\xE2\x82\xAC" "5", "_5", true},          // U+20AC
        {"a\xF0\x9F\x98\x80" "b", "a_b", true},    // beyond the basic plane: one "_"
        {"\xED\xA0\x80", "_", true},               // an encoded surrogate
        {"x\xFFy", "x_y", true},                   // no UTF-8 sequence starts at 0xFF
        {"\x80", "_", true},                       // lone continuation byte
        {"\xC3(", "_(", true},                     // sequence broken by its second byte
        {"\xC3", "_", true},                       // sequence cut by the end of the text
        {"\xC0\x80", "__", true},                  // overlong form of NUL
        {"", "", false},
    };
    for (const auto& c : cases) {
        // Reset for each case, so that a true from the row before cannot pass for this row's
        // result.
        bool lossy = false;
        EXPECT_EQ(local_to_oem(c.local, &lossy), c.oem) << c.local;
        EXPECT_EQ(lossy, c.lossy) << c.local;
    }
    // The flag is optional: with a null pointer the character is still replaced and nothing is
    // reported.
    EXPECT_EQ(local_to_oem("\xE2\x82\xAC", nullptr), "_");
}

TEST(LocalCharLength, LengthOfTheSequenceOrOneForAStrayByte)
{
    // A lead byte counts for its full length only when its continuation bytes follow; otherwise it
    // stands alone as 1. Empty text gives 1 as well, so a loop that steps by this length must test
    // for the NUL first or it would step past the terminator.
    const std::pair<const char*, int> cases[] = {
        {"a", 1},
        {"", 1},
        {"\xC3\xA9", 2},
        {"\xE4\xB8\xAD", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\x80", 1},
        {"\xC3", 1},          // cut by the NUL: nothing past it is looked at
        {"\xE4\xB8", 1},
        {"\xC3(", 1},
        {"\xF8\x88\x80\x80\x80", 1},
        {"\xFF", 1},
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(local_char_length(text), length) << text;
    }
}

TEST(WideUnitToLocal, EncodesAsUtf8ExceptSurrogates)
{
    // The values sit on both sides of each change of length: 0x7F takes one byte and 0x80 two,
    // 0x7FF two and 0x800 three. 0xD7FF and 0xE000 are the neighbours of the surrogate range. For
    // 0x7FF all eleven bits are set, which gives 0xC0 + 0x1F = 0xDF and 0x80 + 0x3F = 0xBF.
    const std::pair<std::uint32_t, const char*> encoded[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x4E2D, "\xE4\xB8\xAD"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const auto& [unit, utf8] : encoded) {
        // The text starts non-empty to show that the result is appended and what was there is
        // kept.
        std::string out = "x";
        EXPECT_TRUE(wide_unit_to_local(unit, out)) << unit;
        EXPECT_EQ(out, std::string("x") + utf8) << unit;
    }
    for (const std::uint32_t surrogate : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu}) {
        std::string out = "x";
        EXPECT_FALSE(wide_unit_to_local(surrogate, out)) << surrogate;
        // A refused unit leaves the output as it was, so a caller can append a substitute of its
        // own.
        EXPECT_EQ(out, "x") << surrogate;
    }
}

TEST(LocalToUtf8, LocalTextIsAlreadyUtf8)
{
    EXPECT_EQ(local_to_utf8("caf\xC3\xA9 \xE4\xB8\xAD"), "caf\xC3\xA9 \xE4\xB8\xAD");
}

}  // namespace
