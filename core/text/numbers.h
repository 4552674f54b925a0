// Decimal text of 64-bit numbers, character-wise searches and the CRC-32 of the format.
#pragma once

#include <cstddef>
#include <cstdint>

// Decimal text of `value`: conversion "u" unsigned, "d" (or nullptr) signed. The text is
// in one of four buffers used in turn, so four numbers can stand in one message.
const char* format_int64(std::uint64_t value, const char* conversion);

// The first byte of the text's last character, or 0 for an empty text.
unsigned char last_char(const char* text);

// The last character of `text` whose first byte is `byte`, or nullptr. Steps character by
// character, so the second byte of a multibyte character never matches.
const char* find_last_char(const char* text, unsigned char byte);

// The 256 entries of the reflected CRC-32 (polynomial 0xEDB88320), as constant data.
const std::uint32_t* crc32_table();

// Continues a CRC-32: 0 when `data` is nullptr, `crc` unchanged when `length` is 0.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t length);
