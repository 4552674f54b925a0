// The numbers of -n and -r: decimal bytes, and for -n also with a unit after them.
#pragma once

#include <cstdint>

// Reads the decimal number at the start of `text`: leading white space and one sign
// allowed, read up to the first character that is not a digit. A negative value counts as
// 0 and a value beyond 32 bits as the largest one, so that no room wraps around.
std::uint32_t read_number(const char* text);

// Reads `text` as such a number followed by an optional unit: K, M, G for powers of 1024,
// KB, MB, GB for powers of 1000. False when anything else follows the digits, or there are
// no digits.
bool read_size_value(const char* text, std::uint32_t& value);
