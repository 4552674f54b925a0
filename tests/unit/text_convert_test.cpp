// UTF-8 decoding and the conversion of UTF-8 names into the local character set.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/format/text_convert.h"

namespace {

TEST(Utf8CharLength, LeadByteClassesAndBrokenSequences)
{
    const std::pair<const char*, int> cases[] = {
        {"a", 1},
        {"", 1},
        {"\xC3\xA9", 2},
        {"\xC0\x80", -1},  // overlong forms are not UTF-8
        {"\xC1\xBF", -1},
        {"\xE0\x80\x9B", -1},
        {"\xF0\x80\x80\x80", -1},
        {"\xDF\xBF", 2},
        {"\xE0\xA0\x80", 3},
        {"\xE4\xB8\xAD", 3},
        {"\xED\xA0\x80", -1},  // surrogates are not UTF-8
        {"\xED\x9F\xBF", 3},
        {"\xEE\x80\x80", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},
        {"\xF4\x90\x80\x80", -1},  // beyond U+10FFFF
        {"\xF7\xBF\xBF\xBF", -1},
        {"\xF8\x88\x80\x80\x80", -1},  // the old 5- and 6-byte forms
        {"\xFC\x84\x80\x80\x80\x80", -1},
        {"\x80", -1},
        {"\xBF", -1},
        {"\xFE\x80", -1},
        {"\xFF", -1},
        {"\xC3(", -1},
        {"\xE4\xB8", -1},  // cut by the NUL
        {"\xF0\x9F\x98", -1},
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(utf8_char_length(text), length) << text;
    }
    EXPECT_EQ(utf8_char_length(nullptr), -1);
}

TEST(Utf8NextChar, DecodesAndMovesPastTheSequence)
{
    const char* text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    const char* p = text;
    EXPECT_EQ(utf8_next_char(p), 0x61);
    EXPECT_EQ(p, text + 1);
    EXPECT_EQ(utf8_next_char(p), 0xE9);
    EXPECT_EQ(utf8_next_char(p), 0x4E2D);
    EXPECT_EQ(utf8_next_char(p), 0x1F600);
    EXPECT_EQ(utf8_next_char(p), 0x10FFFF);
    EXPECT_EQ(p, text + 14);
    EXPECT_EQ(utf8_next_char(p), 0);

    const char* broken = "\xC3(";
    p = broken;
    EXPECT_EQ(utf8_next_char(p), -1);
    EXPECT_EQ(p, broken);
}

TEST(Utf8ToWideString, CodePointsEndedByZero)
{
    const auto wide = utf8_to_wide_string("a\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_TRUE(wide.has_value());
    // The closing 0 is an element of its own: three characters give four values.
    EXPECT_EQ(*wide, (std::vector<std::uint32_t>{0x61, 0xE9, 0x1F600, 0}));
    EXPECT_EQ(utf8_to_wide_string(""), (std::vector<std::uint32_t>{0}));
    EXPECT_FALSE(utf8_to_wide_string("ok\x80").has_value());
}

TEST(Utf8ToLocalString, NamesInTheLocalCharacterSet)
{
    struct name_case {
        std::string utf8;
        std::optional<std::string> local;
    };
    const name_case cases[] = {
        {"a\xC3\xA9" "b", "a\xC3\xA9" "b"},
        {"\xE4\xB8\xAD.txt", "\xE4\xB8\xAD.txt"},
        {"smile\xF0\x9F\x98\x80", "smile\xF0\x9F\x98\x80"},
        // Never decoded: a surrogate, an overlong NUL or ESC, a 5-byte form.
        {"x\xED\xA0\x80y", std::nullopt},
        {"\xC0\x80x", std::nullopt},
        {"esc\xC0\x9B[2J", std::nullopt},
        {"\xF8\x88\x80\x80\x80", std::nullopt},
        {"", ""},
        {std::string("ab\0\xFF", 4), "ab"},  // taken up to the first NUL
        {"\xC3(", std::nullopt},
        {"a\x80", std::nullopt},
        {"\xFE", std::nullopt},
        {"\xFF", std::nullopt},
        {"\xE4\xB8", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_local_string(c.utf8.c_str()), c.local) << c.utf8;
    }
}

TEST(WideToLocalString, StopsAtTheEndingZero)
{
    EXPECT_EQ(wide_to_local_string({0x41, 0xD800, 0x10000, 0, 0x42}), "A#Ud800\xF0\x90\x80\x80");
    EXPECT_EQ(wide_to_local_string({0x41}), "A");
}

TEST(WideCharToEscapeString, FourLowerCaseHexDigits)
{
    EXPECT_EQ(wide_char_to_escape_string(0xD800), "#Ud800");
    EXPECT_EQ(wide_char_to_escape_string(0x00AB), "#U00ab");
    EXPECT_EQ(wide_char_to_escape_string(0xFFFF), "#Uffff");
}

}  // namespace
