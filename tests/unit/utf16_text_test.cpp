// Typed UTF-16 turned into the UTF-8 bytes of a password: every form of character, the
// refused lone surrogates and the room counted in converted bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/utf16_text.h"

namespace {

struct conversion_case {
    const char* name;
    std::u16string units;
    std::size_t room;
    utf16_conversion expected;
    std::string utf8;  // when converted
};

class utf16_to_utf8_cases : public ::testing::TestWithParam<conversion_case> {};

TEST_P(utf16_to_utf8_cases, converts_or_refuses)
{
    const conversion_case& c = GetParam();
    std::string out(c.room + 4, '\x55');
    std::size_t written = 99;
    const utf16_conversion result = utf16_to_utf8(c.units.data(), c.units.size(), out.data(), c.room, written);
    EXPECT_EQ(result, c.expected);
    if (c.expected == utf16_conversion::converted) {
        ASSERT_EQ(written, c.utf8.size());
        EXPECT_EQ(out.substr(0, written), c.utf8);
        EXPECT_EQ(out[written], '\0');
    }
    // Never a byte beyond the room.
    EXPECT_EQ(out.substr(c.room), std::string(4, '\x55'));
}

const std::u16string eighty_a(80, u'a');
const std::u16string forty_e_acute(40, u'\u00e9');  // 80 bytes in UTF-8
const std::u16string twenty_clefs = [] {
    std::u16string s;
    for (int i = 0; i < 20; ++i) {
        s += u"\U0001D11E";  // 4 bytes each: 80 in all
    }
    return s;
}();

std::string repeated(const char* bytes, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i) {
        s += bytes;
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    all, utf16_to_utf8_cases,
    ::testing::Values(
        conversion_case{"ascii", u"pass word", 81, utf16_conversion::converted, "pass word"},
        conversion_case{"empty", u"", 81, utf16_conversion::converted, ""},
        conversion_case{"two_byte", u"\u00e9t\u00e9", 81, utf16_conversion::converted, "\xc3\xa9t\xc3\xa9"},
        conversion_case{"three_byte_bmp", u"\u20ac\u65e5\uffff", 81, utf16_conversion::converted,
                        "\xe2\x82\xac\xe6\x97\xa5\xef\xbf\xbf"},
        conversion_case{"surrogate_pair", u"x\U0001F511y", 81, utf16_conversion::converted, "x\xf0\x9f\x94\x91y"},
        conversion_case{"highest_code_point", u"\U0010FFFF", 81, utf16_conversion::converted, "\xf4\x8f\xbf\xbf"},
        conversion_case{"lone_high_at_end", u"ab\xD83D", 81, utf16_conversion::lone_surrogate, ""},
        conversion_case{"high_before_plain", u"\xD83D" u"ab", 81, utf16_conversion::lone_surrogate, ""},
        conversion_case{"lone_low", u"a\xDD11", 81, utf16_conversion::lone_surrogate, ""},
        conversion_case{"two_highs", u"\xD83D\xD83D\xDD11", 81, utf16_conversion::lone_surrogate, ""},
        conversion_case{"eighty_ascii_fit", eighty_a, 81, utf16_conversion::converted, std::string(80, 'a')},
        conversion_case{"eighty_bytes_of_two", forty_e_acute, 81, utf16_conversion::converted,
                        repeated("\xc3\xa9", 40)},
        conversion_case{"eighty_bytes_of_four", twenty_clefs, 81, utf16_conversion::converted,
                        repeated("\xf0\x9d\x84\x9e", 20)},
        // 41 characters of two bytes: 82 bytes, beyond the 80 that fit.
        conversion_case{"forty_one_of_two", forty_e_acute + u"\u00e9", 81, utf16_conversion::too_long, ""},
        // 79 bytes and a character of two: one byte too many, though only 80 units.
        conversion_case{"last_character_overflows", std::u16string(79, u'a') + u"\u00e9", 81,
                        utf16_conversion::too_long, ""},
        conversion_case{"pair_past_the_room", std::u16string(77, u'a') + u"\U0001F511", 81, utf16_conversion::too_long,
                        ""},
        conversion_case{"no_room_for_the_zero", u"", 0, utf16_conversion::too_long, ""}),
    [](const ::testing::TestParamInfo<conversion_case>& info) { return std::string(info.param.name); });

}  // namespace
