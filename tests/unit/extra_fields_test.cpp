// Extra-field blocks: finding, reading with short or lying blocks, and placing new ones.
#include <gtest/gtest.h>

#include "core/format/extra_fields.h"
#include "core/format/name_charsets.h"
#include "core/format/zip64_blocks.h"
#include "core/model/archive_state.h"
#include "core/text/numbers.h"
#include "tests/support/test_diagnostics.h"

namespace {

// Tests how extra fields are searched, read and rebuilt, for the Zip64 block (0x0001) and the
// UTF-8 path block (0x7075). A field is a run of blocks, each a two-byte id, a two-byte data size
// and the data, with numbers low byte first. The small helpers build such bytes apart from the
// code under test, so a mistake in the appenders cannot hide in the expected values. The readers
// turn central_extra into entry members, and the writers go the other way.
std::string le16(unsigned v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string le32(std::uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}
std::string le64(std::uint64_t v)
{
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}
// The size counts the data without the four header bytes, so block(0x0001, "x") is the five bytes
// 01 00 01 00 78. The data must stay below 65536 bytes, since le16 keeps only 16 bits.
std::string block(unsigned id, const std::string& data)
{
    return le16(id) + le16(static_cast<unsigned>(data.size())) + data;
}
std::uint32_t crc_of(const std::string& s)
{
    return crc32_update(0, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(FindExtraBlock, NeedsOneDataByteInsideTheField)
{
    EXPECT_FALSE(find_extra_block(0x0001, block(0x0001, "")));  // exactly 4 bytes
    EXPECT_EQ(find_extra_block(0x0001, block(0x0001, "x")), 0u);
    const std::string two = block(0x5455, "abcde") + block(0x0001, "12345678");
    // The first block takes 4 + 5 bytes, so the second starts at 9; the result is the place of the
    // block's id, not of its data.
    EXPECT_EQ(find_extra_block(0x0001, two), 9u);
    EXPECT_FALSE(find_extra_block(0x7075, two));
    EXPECT_FALSE(find_extra_block(0x0001, ""));
    // A block whose size runs far past the field ends the walk without reading beyond it.
    EXPECT_FALSE(find_extra_block(0x0001, le16(0x5455) + le16(0xFFF0) + "ab" + block(0x0001, "x")));
}

TEST(ReadZip64Central, TakesOnlyTheOverflowedFieldsInOrder)
{
    zip_entry entry;
    entry.compressed_size = 0xFFFFFFFF;
    // This size is not at its 32-bit limit, so the block holds no value for it, and the first
    // eight bytes belong to the compressed size. Reading by fixed position would shift each later
    // value.
    entry.uncompressed_size = 1000;
    entry.local_offset = 0xFFFFFFFF;
    entry.disk_start = 0xFFFF;
    entry.central_extra = block(0x0001, le64(5000000000ULL) + le64(7000000000ULL) + le32(70000));
    EXPECT_TRUE(read_zip64_central(entry));
    EXPECT_EQ(entry.uncompressed_size, 1000u);
    EXPECT_EQ(entry.compressed_size, 5000000000ULL);
    EXPECT_EQ(entry.local_offset, 7000000000ULL);
    EXPECT_EQ(entry.disk_start, 70000u);
}

TEST(ReadZip64Central, ShortBlockLeavesMissingValuesAlone)
{
    zip_entry entry;
    entry.uncompressed_size = 0xFFFFFFFF;
    entry.compressed_size = 0xFFFFFFFF;
    // Declares 16 bytes but the field holds only 10 of them.
    entry.central_extra = le16(0x0001) + le16(16) + le64(6000000000ULL) + "ab";
    // True says that a Zip64 block was found, not that it held each value asked for.
    EXPECT_TRUE(read_zip64_central(entry));
    EXPECT_EQ(entry.uncompressed_size, 6000000000ULL);
    // Only two of the eight bytes for this value are there, so the member keeps its marker and is
    // not filled from a partial number.
    EXPECT_EQ(entry.compressed_size, 0xFFFFFFFFu);

    zip_entry plain;
    plain.central_extra = block(0x5455, "abcde");
    EXPECT_FALSE(read_zip64_central(plain));
}

TEST(ReadUtf8Path, MatchMismatchVersionAndShortBlocks)
{
    // The name holds the code page 437 byte for an accented e. The CRC in each block is compared
    // with the CRC of these stored bytes, which shows whether the name was changed after the block
    // was made. A matching block without a name gives the stored name itself, and one too short
    // for version and CRC (1 + 4 bytes) is passed over without a warning.
    const std::string name = "caf\x82.txt";
    struct row {
        const char* what;
        std::string extra;
        std::optional<std::string> utf8;
        std::size_t warnings;
    } rows[] = {
        {"match", block(0x7075, std::string("\x01", 1) + le32(crc_of(name)) + "caf\xC3\xA9.txt"),
         "caf\xC3\xA9.txt", 0},
        {"no name in block", block(0x7075, std::string("\x01", 1) + le32(crc_of(name))), name, 0},
        {"mismatch", block(0x7075, std::string("\x01", 1) + le32(crc_of("old")) + "x"), std::nullopt, 1},
        {"version 2", block(0x7075, std::string("\x02", 1) + le32(crc_of(name)) + "x"), std::nullopt, 1},
        {"too short", block(0x7075, std::string("\x01\x02", 2)), std::nullopt, 0},
    };
    for (const row& r : rows) {
        zip_entry entry;
        entry.stored_name = name;
        entry.central_extra = r.extra;
        read_utf8_path_central(entry);
        EXPECT_EQ(entry.utf8_name, r.utf8) << r.what;
        // Taking the warnings also empties the list, so each row counts only its own.
        EXPECT_EQ(take_warnings().size(), r.warnings) << r.what;
    }
}

TEST(PlaceExtraBlock, SameSizeInPlaceOtherSizeMovesToTheEnd)
{
    const std::string other = block(0x5455, "abcde");
    const std::string new20 = block(0x0001, le64(1) + le64(2));

    std::string field;
    place_extra_block(field, 0x0001, new20);
    EXPECT_EQ(field, new20);

    field = other;
    place_extra_block(field, 0x0001, new20);
    EXPECT_EQ(field, other + new20);

    // Old and new block are both 20 bytes, so the new one overwrites the old and the order of
    // blocks stays.
    field = block(0x0001, le64(9) + le64(9)) + other;
    place_extra_block(field, 0x0001, new20);
    EXPECT_EQ(field, new20 + other);

    // A 28-byte local Zip64 block followed by another block: the other block comes first
    // and the field shrinks by 8.
    field = block(0x0001, le64(9) + le64(9) + le64(9)) + other;
    const std::size_t before = field.size();
    place_extra_block(field, 0x0001, new20);
    EXPECT_EQ(field, other + new20);
    // The field goes from 28 + 9 = 37 bytes to 20 + 9 = 29.
    EXPECT_EQ(field.size(), before - 8);
}

TEST(WriteZip64, CentralHoldsOnlyOverflowingValuesLocalAlwaysBoth)
{
    local_entry entry;
    entry.disk_start = 0x10000;
    write_zip64_central(entry);
    EXPECT_EQ(entry.central_extra, block(0x0001, le32(0x10000)));

    // A fresh entry drops the disk number set above, which would otherwise add four bytes to the
    // next block.
    entry = local_entry{};
    entry.uncompressed_size = 0x100000000ULL;
    // The largest 32-bit value does not count as overflowing here, so the central block leaves it
    // out, while the local block below holds both sizes.
    entry.compressed_size = 0xFFFFFFFF;
    entry.local_offset = 0x200000000ULL;
    write_zip64_central(entry);
    EXPECT_EQ(entry.central_extra, block(0x0001, le64(0x100000000ULL) + le64(0x200000000ULL)));

    entry.local_extra = entry_text{};
    write_zip64_local(entry);
    EXPECT_EQ(entry.local_extra, block(0x0001, le64(0x100000000ULL) + le64(0xFFFFFFFF)));
}

TEST(WriteUtf8Path, CrcIsOverTheNameAsWritten)
{
    zip_entry entry;
    // The CRC has to cover the code page 437 bytes that go into the archive, where the two bytes
    // C3 A9 become the single byte 82. A CRC of the name as held in memory would not match when
    // the block is read back.
    entry.stored_name = "caf\xC3\xA9";  // held in the local set, read from code page 437
    entry.oem_text = true;
    entry.utf8_name = "caf\xC3\xA9";
    write_utf8_path_central(entry);
    EXPECT_EQ(entry.central_extra,
              block(0x7075, std::string("\x01", 1) + le32(crc_of("caf\x82")) + "caf\xC3\xA9"));
}

TEST(Appenders, LittleEndianAndNullStringAppendsNothing)
{
    record_buffer buffer;
    append_u16(0x0102, buffer);
    append_u32(0x03040506, buffer);
    append_u64(0x0708090A0B0C0D0EULL, buffer);
    append_bytes(nullptr, 5, buffer);
    append_bytes("xy", 2, buffer);
    // The length 16 is 2 + 4 + 8 + 2, which leaves no room for bytes from the null call.
    EXPECT_EQ(buffer.bytes, std::string("\x02\x01\x06\x05\x04\x03\x0E\x0D\x0C\x0B\x0A\x09\x08\x07xy", 16));
}

}  // namespace
