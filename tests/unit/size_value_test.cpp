// The size of tolcut's -n: bytes, the units of split, and everything else refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tools/cut/size_value.h"

namespace {

std::optional<std::uint32_t> size_of(const std::string& text)
{
    std::uint32_t value = 12345;
    if (!read_size_value(text.c_str(), value)) {
        return std::nullopt;
    }
    return value;
}

TEST(SizeValue, UnitsAreThoseOfSplit)
{
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"36000", 36000u},
        {" +100", 100u},
        {"1K", 1024u},
        {"1440K", 1474560u},
        {"1440KB", 1440000u},
        {"3M", 3u * 1024 * 1024},
        {"3MB", 3000000u},
        {"2G", 2147483648u},
        {"4GB", 4000000000u},
        {"0K", 0u},
        // Beyond 32 bits the value is the largest one, however it is written.
        {"4G", UINT32_MAX},
        {"99999999999999999999GB", UINT32_MAX},
        {"-5K", 0u},
        // Anything else after the digits, or no digits at all.
        {"700k", std::nullopt},
        {"1kb", std::nullopt},
        {"1 K", std::nullopt},
        {"1KiB", std::nullopt},
        {"1T", std::nullopt},
        {"1KBB", std::nullopt},
        {"100 ", std::nullopt},
        {"0x100", std::nullopt},
        {"K", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(size_of(c.text), c.value) << '"' << c.text << '"';
    }
}

// -r keeps reading up to the first character that is not a digit.
TEST(SizeValue, RoomIsReadUpToItsDigits)
{
    EXPECT_EQ(read_number(" 20000 bytes"), 20000u);
    EXPECT_EQ(read_number("-5"), 0u);
    EXPECT_EQ(read_number("99999999999"), UINT32_MAX);
    EXPECT_EQ(read_number("x"), 0u);
}

}  // namespace
