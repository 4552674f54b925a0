// Sizes with units, in the forms that users of split know: 700K, 1440KB, 2G.
#include "tools/cut/size_value.h"

#include <cctype>
#include <cstring>

namespace {

struct size_unit {
    const char* name;
    std::uint64_t factor;
};

constexpr size_unit units[] = {
    {"", 1},
    {"K", 1024},
    {"M", 1024 * 1024},
    {"G", 1024 * 1024 * 1024},
    {"KB", 1000},
    {"MB", 1000 * 1000},
    {"GB", 1000 * 1000 * 1000},
};

struct leading_number {
    std::uint64_t value = 0;  // at most a little beyond 32 bits: larger only counts as large
    bool negative = false;
    bool digits = false;
    const char* rest = nullptr;  // the text after the digits
};

leading_number read_leading(const char* text)
{
    leading_number number;
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    if (*text == '+' || *text == '-') {
        number.negative = *text == '-';
        ++text;
    }
    for (; *text >= '0' && *text <= '9'; ++text) {
        number.digits = true;
        if (number.value <= UINT32_MAX) {
            number.value = number.value * 10 + static_cast<std::uint64_t>(*text - '0');
        }
    }
    number.rest = text;
    return number;
}

std::uint32_t clamped(std::uint64_t value, bool negative)
{
    if (negative) {
        return 0;
    }
    return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t read_number(const char* text)
{
    const leading_number number = read_leading(text);
    return clamped(number.value, number.negative);
}

bool read_size_value(const char* text, std::uint32_t& value)
{
    const leading_number number = read_leading(text);
    if (!number.digits) {
        return false;
    }
    for (const size_unit& unit : units) {
        if (std::strcmp(number.rest, unit.name) == 0) {
            // A value beyond 32 bits is the largest one already; the product cannot overflow.
            const std::uint64_t bytes = number.value > UINT32_MAX ? number.value : number.value * unit.factor;
            value = clamped(bytes, number.negative);
            return true;
        }
    }
    return false;
}
