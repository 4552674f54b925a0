// Header writers and the output writer: Zip64 decisions at their boundaries, the counters.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "core/format/header_writers.h"
#include "core/format/record_cursor.h"
#include "core/format/zip_format.h"
#include "core/io/out_write.h"
#include "core/model/archive_state.h"

namespace {

// Runs a writer into a fresh temporary file and returns the bytes it wrote.
struct output_capture {
    // The file must be declared before the output: members are initialised in order of
    // declaration, and the output is built from this pointer.
    file_ptr file{std::tmpfile()};
    output_archive output{file.get()};
    std::string bytes()
    {
        // Buffered output has to reach the file before the position goes back to its start. The
        // result is the whole file from its first byte, so offsets in the tests count from there.
        std::fflush(file.get());
        std::rewind(file.get());
        std::string data;
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
            data.append(chunk, got);
        }
        return data;
    }
};

// Nothing checks the range, so the caller must know that four bytes lie at this offset; the 16-bit
// helper below needs two.
std::uint32_t u32_at(const std::string& s, std::size_t at)
{
    return get_u32(reinterpret_cast<const unsigned char*>(s.data()) + at);
}
std::uint16_t u16_at(const std::string& s, std::size_t at)
{
    return get_u16(reinterpret_cast<const unsigned char*>(s.data()) + at);
}

// Both sizes, the offset and the extra fields keep their defaults, so each test sets only what it
// is about. The version needed, 20, is what a header shows when no Zip64 form raises it to 45.
local_entry small_entry(const char* name)
{
    local_entry entry;
    entry.version_made_by = 0x031E;
    entry.version_needed = 20;
    entry.stored_name = name;
    return entry;
}

TEST(PutLocal, Zip64FormOnlyFromTwoToThe32)
{
    struct row {
        std::uint64_t size;
        const char* name;
        bool zip64;
    } rows[] = {
        {0xFFFFFFFFULL, "a", false},
        {0x100000000ULL, "a", true},
        {10, "-", true},  // a name of "-" is always written in Zip64 form
    };
    for (const row& r : rows) {
        output_capture out;
        local_entry entry = small_entry(r.name);
        entry.compressed_size = r.size;
        entry.uncompressed_size = r.size;
        ASSERT_EQ(write_local_header(out.output, entry), 0);
        const std::string header = out.bytes();
        // The question is put to the entry after the header was written, so its answer has to
        // agree with the bytes in the file.
        EXPECT_EQ(local_header_zip64(entry), r.zip64) << r.size;
        // In Zip64 form the 32-bit field holds the marker even when the size would fit, as with
        // size 10 under the name "-".
        EXPECT_EQ(u32_at(header, 18), r.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.size));
        EXPECT_EQ(u16_at(header, 4), r.zip64 ? 45 : 20);
        // The 20 bytes are a four-byte block header and two eight-byte sizes.
        EXPECT_EQ(u16_at(header, 28), r.zip64 ? 20 : 0) << "local extra length";
        EXPECT_EQ(header.size(), 30 + 1 + (r.zip64 ? 20u : 0u));
    }
}

TEST(PutCentral, EachOverflowingFieldOnItsOwn)
{
    output_capture out;
    // The name "-" forces Zip64 form only in the local header; here the compressed size of 100
    // stays in its own field.
    local_entry entry = small_entry("-");
    entry.compressed_size = 100;
    entry.uncompressed_size = 0x100000000ULL;
    ASSERT_EQ(write_central_header(out.output, entry), 0);
    const std::string header = out.bytes();
    EXPECT_EQ(u32_at(header, 20), 100u);
    EXPECT_EQ(u32_at(header, 24), 0xFFFFFFFFu);
    // Four bytes of block header and one eight-byte value make 12.
    EXPECT_EQ(u16_at(header, 30), 12) << "block holds the uncompressed size only";
    EXPECT_EQ(u32_at(header, 42), 0u);
    // Writing the header also counts the entry and notes where the directory starts, here at 0
    // because nothing was written before it.
    EXPECT_EQ(out.output.cd_entries_total, 1u);
    EXPECT_EQ(out.output.cd_start_offset, 0u);
}

TEST(PutEndRecords, Zip64RecordsFromTheSixtyFiveThousandFiveHundredThirtySixthEntry)
{
    for (const std::uint64_t count : {std::uint64_t{65535}, std::uint64_t{65536}}) {
        output_capture out;
        // The counters are set by hand because no central headers are written in this test.
        out.output.cd_entries_this_disk = count;
        out.output.cd_entries_total = count;
        out.output.cd_start_disk = 0;
        ASSERT_EQ(write_end_records(out.output, count, 1000, 0, "hi"), 0);
        const std::string bytes = out.bytes();
        const bool zip64 = count > 65535;
        // The 76 bytes are the Zip64 end record of 56 and its locator of 20; the ordinary end
        // record follows with 22 bytes and the two-byte comment.
        ASSERT_EQ(bytes.size(), (zip64 ? 76u : 0u) + 22 + 2);
        const std::size_t end = zip64 ? 76 : 0;
        EXPECT_EQ(u32_at(bytes, end), 0x06054B50u);
        // Both counts give the same bytes here: 65535 is the real number in one case and the
        // marker for 65536 in the other. Only the Zip64 records tell the two apart.
        EXPECT_EQ(u16_at(bytes, end + 8), 0xFFFF);
        EXPECT_EQ(u16_at(bytes, end + 10), 0xFFFF);
        EXPECT_EQ(u16_at(bytes, end + 20), 2);
        if (zip64) {
            EXPECT_EQ(u32_at(bytes, 0), 0x06064B50u);
            EXPECT_EQ(u32_at(bytes, 56), 0x07064B50u);
            EXPECT_EQ(get_u64(reinterpret_cast<const unsigned char*>(bytes.data()) + 32), count);
        }
    }
}

TEST(PutEndRecords, DirectoryPastFourGibibytes)
{
    output_capture out;
    out.output.cd_start_disk = 0;
    out.output.cd_entries_this_disk = 3;
    out.output.cd_entries_total = 3;
    out.output.cd_start_offset = 0x100000010ULL;
    out.output.disk_offset = 0x100000100ULL;  // pretend the entries were written
    ASSERT_EQ(write_end_records(out.output, 3, 300, 0x100000010ULL, ""), 0);
    const std::string bytes = out.bytes();
    ASSERT_EQ(bytes.size(), 76u + 22);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(get_u64(p + 48), 0x100000010ULL) << "Zip64 record offset";
    // The Zip64 record is the next thing written, so the locator must hold the output's offset
    // from before the call, not the place in this small file, which is 0.
    EXPECT_EQ(get_u64(p + 56 + 8), 0x100000100ULL) << "locator points at the Zip64 record";
    EXPECT_EQ(u32_at(bytes, 76 + 16), 0xFFFFFFFFu);
    // Each field is judged alone: the count of 3 fits and is kept, although the offset beside it
    // needs the marker.
    EXPECT_EQ(u16_at(bytes, 76 + 10), 3);
}

TEST(OutWrite, CountsCentralHeadersAndKeepsTheOffset)
{
    output_capture out;
    EXPECT_EQ(out_write(out.output, "", 0, write_kind::entry_data), 0u);
    EXPECT_EQ(out.output.disk_offset, 0u);
    EXPECT_EQ(out_write(out.output, "prefix", 6, write_kind::entry_data), 6u);
    EXPECT_EQ(out_write(out.output, "hdr", 3, write_kind::local_header), 3u);
    // The start disk stays at -1 until the first central header, which sets it together with the
    // directory's start offset.
    EXPECT_EQ(out.output.cd_start_disk, -1);
    EXPECT_EQ(out_write(out.output, "central", 7, write_kind::central_header), 7u);
    // A write of no bytes still counts as an entry when its kind is a central header, which makes
    // the total 2, but it leaves the start at 9.
    EXPECT_EQ(out_write(out.output, "", 0, write_kind::central_header), 0u);
    EXPECT_EQ(out.output.cd_start_disk, 0);
    EXPECT_EQ(out.output.cd_start_offset, 9u);
    EXPECT_EQ(out.output.cd_entries_total, 2u);
    // The offset is the sum of the bytes of each kind, 6 + 3 + 7.
    EXPECT_EQ(out.output.disk_offset, 16u);
}

TEST(PutLocal, UnflaggedEntryWithoutUtf8NameLosesTheFlag)
{
    output_capture out;
    local_entry entry = small_entry("a.txt");
    entry.flags = 0x0800;
    entry.local_flags = 0x0800;
    ASSERT_EQ(write_local_header(out.output, entry), 0);
    // The writer clears the flag in the entry itself as well as in the record, so a central header
    // made later from this entry starts from the cleared value.
    EXPECT_EQ(entry.flags & 0x0800, 0);
    EXPECT_EQ(u16_at(out.bytes(), 6) & 0x0800, 0);
}

TEST(PutCentral, OemEntryIsWrittenBackInCodePage437)
{
    output_capture out;
    local_entry entry = small_entry("\xC3\xBC.txt");  // held as UTF-8, read from byte 0x81
    entry.oem_text = true;
    entry.comment = "\xC3\xA9";
    ASSERT_EQ(write_central_header(out.output, entry), 0);
    const std::string header = out.bytes();
    // The name is six bytes in memory but five in the archive, so the length field must be taken
    // after the conversion.
    EXPECT_EQ(u16_at(header, 28), 5);
    EXPECT_EQ(header.substr(46, 5), "\x81.txt");
    EXPECT_EQ(u16_at(header, 32), 1);
    // The comment starts at 46 + 5 = 51, straight after the name, because the entry has no extra
    // field.
    EXPECT_EQ(header.substr(51), "\x82");
}

// The sizes the splitter plans with are those of the records the writers make, for every
// kind of entry whose records change while they are made.
TEST(HeaderSizes, AgreeWithTheRecords)
{
    struct row {
        const char* what;
        std::function<void(local_entry&)> change;
    };
    const row rows[] = {
        {"plain", [](local_entry&) {}},
        {"Zip64 sizes", [](local_entry& e) { e.compressed_size = e.uncompressed_size = 0x100000000ULL; }},
        {"Zip64 offset and disk", [](local_entry& e) { e.local_offset = 0x100000000ULL; e.disk_start = 0x10000; }},
        {"old Zip64 blocks taken out", [](local_entry& e) {
             // This is a whole Zip64 block with eight data bytes. The entry's own values fit their
             // 32-bit fields, so the block has no use and must not be counted in the size.
             e.central_extra = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\x01');
             e.local_extra = e.central_extra;
         }},
        {"name \"-\"", [](local_entry& e) { e.stored_name = "-"; }},
        {"UTF-8 flag", [](local_entry& e) { e.flags = flag_utf8; e.utf8_name = "n\xC3\xA4me"; }},
        {"UTF-8 path block", [](local_entry& e) { e.utf8_name = "n\xC3\xA4me-l\xC3\xA4nger"; }},
        {"code page 437", [](local_entry& e) {
             e.oem_text = true;
             // In code page 437 the name shrinks from five bytes to four and the comment from
             // eight to seven, so sizes taken from the text in memory would be too large.
             e.stored_name = "n\xC3\xA4me";
             e.comment = "k\xC3\xB6mment";
         }},
    };
    for (const row& r : rows) {
        local_entry entry = small_entry("name");
        entry.comment = "a comment";
        r.change(entry);
        // Both the size functions and the record makers may change the entry, so each works on its
        // own copy. With one shared copy, the second call would see the first one's changes and a
        // difference could stay hidden.
        local_entry for_size = entry;
        local_entry for_record = entry;
        EXPECT_EQ(local_header_size(for_size), local_header_record(for_record).bytes.size()) << r.what;
        // Equal sizes alone could come from different blocks, so the extra fields left in the two
        // copies are compared too.
        EXPECT_EQ(for_size.local_extra, for_record.local_extra) << r.what;
        EXPECT_EQ(central_header_size(for_size), central_header_record(for_record).bytes.size()) << r.what;
        EXPECT_EQ(for_size.central_extra, for_record.central_extra) << r.what;
    }
}

}  // namespace
