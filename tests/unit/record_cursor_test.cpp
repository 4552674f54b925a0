// The record cursor: fields in their order, little-endian, and what a short record reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/format/record_cursor.h"

namespace {

// Reads one 19-byte record through the cursor, first whole and then cut to various lengths. Its
// bytes count up from 1 to 15 before the text, so a wrong offset or byte order changes every
// number read: 2 + 4 + 8 + 1 bytes of numbers and 4 of text. The second test runs a reader on each
// shortened copy and then checks that the cursor stays short and keeps its first message.
const std::string record("\x01\x02" "\x03\x04\x05\x06" "\x07\x08\x09\x0A\x0B\x0C\x0D\x0E" "\x0F" "name", 19);

TEST(RecordCursor, FieldsThatFillTheRecordExactly)
{
    record_cursor cursor = cursor_over(record);
    EXPECT_TRUE(cursor_require(cursor, 19)) << "asks, does not read";
    EXPECT_EQ(cursor_u16(cursor), 0x0201u);
    EXPECT_EQ(cursor_u32(cursor), 0x06050403u);
    EXPECT_EQ(cursor_u64(cursor), 0x0E0D0C0B0A090807u);
    EXPECT_EQ(cursor_u8(cursor), 0x0Fu);
    EXPECT_EQ(cursor_bytes(cursor, 4), "name");
    EXPECT_FALSE(cursor_short(cursor));
    EXPECT_EQ(cursor_left(cursor), 0u);
    // At the end of the record a length of 0 still fits, so this must not mark the cursor short.
    EXPECT_EQ(cursor_bytes(cursor, 0), "") << "nothing more is still there";
    EXPECT_FALSE(cursor_short(cursor));
}

TEST(RecordCursor, ShortRecordReadsNothingMoreAndSaysWhatItNeeded)
{
    struct row {
        const char* what;
        std::size_t size;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*read)(record_cursor&);
        std::string shortfall;
    };
    const row rows[] = {
        {"fixed part asked for whole", 5, [](record_cursor& c) { cursor_require(c, 18); }, "needed 18 bytes, found 5"},
        {"field past the end", 5, [](record_cursor& c) {
             cursor_u16(c);
             // The first field took 2 bytes, so this one needs 2 + 4 = 6 of the 5 there are.
             cursor_u32(c);
         }, "needed 6 bytes, found 5"},
        {"text past the end", 18, [](record_cursor& c) {
             cursor_skip(c, 15);
             cursor_bytes(c, 4);
         },
         "needed 19 bytes, found 18"},
        {"length beyond any record", 3, [](record_cursor& c) {
             cursor_skip(c, 1);
             // 1 + SIZE_MAX would wrap to 0 and seem to fit; the need is reported as SIZE_MAX
             // instead.
             cursor_bytes(c, SIZE_MAX);
         },
         "needed " + std::to_string(SIZE_MAX) + " bytes, found 3"},
        {"empty record", 0, [](record_cursor& c) { cursor_u8(c); }, "needed 1 bytes, found 0"},
    };
    for (const row& r : rows) {
        const std::string bytes = record.substr(0, r.size);
        record_cursor cursor = cursor_over(bytes);
        r.read(cursor);
        ASSERT_TRUE(cursor_short(cursor)) << r.what;
        EXPECT_EQ(cursor_shortfall(cursor), r.shortfall) << r.what;
        // Once short, a field that would still fit is not read either, and the first
        // shortfall stays the one reported.
        EXPECT_EQ(cursor_left(cursor), 0u) << r.what;
        EXPECT_EQ(cursor_u8(cursor), 0u) << r.what;
        EXPECT_EQ(cursor_bytes(cursor, 0), "") << r.what;
        EXPECT_EQ(cursor_shortfall(cursor), r.shortfall) << r.what;
    }
}

}  // namespace
