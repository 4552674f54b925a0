// The block reader: signatures and fields found as a byte-by-byte read finds them, across
// the edges of its block, and the end of the stream met where it lies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/io/block_reader.h"

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using test_file = std::unique_ptr<std::FILE, file_closer>;

// A stream holding `bytes`, standing at `start`.
test_file stream_of(const std::string& bytes, long start)
{
    test_file file(std::tmpfile());
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    EXPECT_EQ(std::fseek(file.get(), start, SEEK_SET), 0);
    return file;
}

// Bytes rich in near-signatures: 'P', 'K' and small values, with whole signatures planted
// just before, across and after each edge of the block.
std::string signature_field(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    const char pieces[] = {'P', 'K', '\x01', '\x02', '\x05', '\x06', 'x', '\x20'};
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = pieces[(state >> 16) % sizeof pieces];
    }
    for (std::size_t edge = reader_block_size; edge + 8 < size; edge += reader_block_size - 1000) {
        for (std::size_t at : {edge - 5, edge - 3, edge - 1, edge + 2}) {
            std::memcpy(&bytes[at], "PK\x01\x02", 4);
        }
    }
    return bytes;
}

// Each signature as a byte-by-byte scan finds it: the first place from which "PK" and two
// bytes below 16 follow, the scan going on after it.
std::vector<std::pair<std::int64_t, std::string>> signatures_one_by_one(const std::string& bytes, std::size_t start)
{
    std::vector<std::pair<std::int64_t, std::string>> found;
    for (std::size_t i = start; i + 4 <= bytes.size();) {
        const auto* at = reinterpret_cast<const unsigned char*>(&bytes[i]);
        if (at[0] == 'P' && at[1] == 'K' && at[2] < 16 && at[3] < 16) {
            found.emplace_back(static_cast<std::int64_t>(i + 4), bytes.substr(i, 4));
            i += 4;
        } else {
            ++i;
        }
    }
    return found;
}

TEST(BlockReader, FindsEverySignatureThatAByteByByteScanFinds)
{
    const std::string bytes = signature_field(3 * reader_block_size + 777);
    for (const std::size_t start : {std::size_t{0}, std::size_t{4093}}) {
        SCOPED_TRACE("from " + std::to_string(start));
        test_file file = stream_of(bytes, static_cast<long>(start));
        block_reader reader = make_block_reader(file.get(), "test");
        std::vector<std::pair<std::int64_t, std::string>> found;
        unsigned char signature[4];
        while (block_find_signature(reader, signature)) {
            found.emplace_back(block_position(reader), std::string(reinterpret_cast<char*>(signature), 4));
        }
        EXPECT_EQ(found, signatures_one_by_one(bytes, start));
        EXPECT_STREQ(block_failure_text(reader), "unexpected end of file");
    }
}

TEST(BlockReader, ReadsOfEveryLengthGiveTheBytesInOrder)
{
    std::string bytes(3 * reader_block_size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    test_file file = stream_of(bytes, 10);
    block_reader reader = make_block_reader(file.get(), "test");
    std::size_t at = 10;
    // Small reads, one that crosses the block's edge, one longer than the block, and what
    // peek shows is what a read then gets.
    for (const std::size_t length : {std::size_t{42}, reader_block_size - 100, std::size_t{300},
                                     reader_block_size + 5000, std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(length);
        std::string got(length, '\0');
        ASSERT_TRUE(block_read(reader, got.data(), length));
        EXPECT_EQ(got, bytes.substr(at, length));
        at += length;
        EXPECT_EQ(block_position(reader), static_cast<std::int64_t>(at));
    }
    const unsigned char* shown = block_peek(reader, 46);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shown), 46), bytes.substr(at, 46));
    block_skip(reader, 46);
    at += 46;

    // The end: a peek or read of more than is left gets nothing.
    const std::size_t left = bytes.size() - at;
    EXPECT_EQ(block_peek(reader, left + 1), nullptr);
    std::string rest(left + 1, '\0');
    EXPECT_FALSE(block_read(reader, rest.data(), left + 1));
    EXPECT_STREQ(block_failure_text(reader), "unexpected end of file");
}

}  // namespace
