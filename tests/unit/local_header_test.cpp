// The local header reader: what the local record takes from the local and the central
// header, the warnings about their differences, name conversion, and damaged headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "core/format/local_header.h"
#include "core/format/read_archive.h"
#include "core/model/archive_state.h"
#include "core/run/status.h"
#include "tests/support/run_program.h"
#include "tests/support/test_diagnostics.h"
#include "tests/support/zip_builder.h"

namespace {

// The central directory of the archive at `path`, read as the programs read it.
std::vector<zip_entry> read_centrals(const std::string& path)
{
    // Assigning a fresh archive_state drops the entries and any open in_file of an earlier read,
    // so this has to run before a test opens its own input stream.
    archive = archive_state{};
    archive.archive_name = path;
    archive.in_path = archive.archive_name;
    EXPECT_EQ(read_archive(), 0);
    // Warnings from the central read are thrown away here, so the list a caller takes later holds
    // only those of the local read.
    take_warnings();
    return archive.entries;
}

// The outcome of one read_local_entry call, gathered before the shared archive state is cleared
// again.
struct local_read {
    int status = -1;
    local_entry local;
    std::vector<std::string> warnings;
    std::string following;  // up to 4 bytes after the local header
    // Whether archive.in_file was still set when the read returned; some failures leave it empty,
    // others leave the stream open.
    bool input_open = false;
};

// Reads the central directory of `bytes`, then the local header of its first entry from
// `input` (the same bytes unless given).
local_read read_first_local(const scratch_dir& dir, const std::string& bytes,
                            const std::optional<std::string>& input = std::nullopt,
                            const std::function<void(zip_entry&)>& change_central = nullptr)
{
    // The central directory comes from a.zip and the local header from a second file, so a test
    // can damage the local side while the central entry stays intact.
    raw_write_file(dir.file("a.zip"), bytes);
    raw_write_file(dir.file("input"), input ? *input : bytes);
    // With no entries at(0) throws and the test fails, instead of reading past the end of the
    // vector. The call also resets the archive, so it must come before in_file is opened.
    zip_entry central = read_centrals(dir.file("a.zip")).at(0);
    if (change_central) {
        change_central(central);
    }
    archive.in_file.reset(std::fopen(dir.file("input").c_str(), "rb"));
    local_read result;
    result.status = read_local_entry(central, result.local);
    result.warnings = take_warnings();
    // This is noted before the reset further down, after which the pointer is null whatever the
    // reader did.
    result.input_open = archive.in_file != nullptr;
    if (result.status == ZE_OK) {
        char next[4];
        // The count fread returns becomes the length of the string, so an entry with fewer than 4
        // bytes behind its header gives a shorter text and not stale bytes of the buffer.
        result.following.assign(next, std::fread(next, 1, sizeof next, archive.in_file.get()));
    }
    archive.in_file.reset();
    return result;
}

TEST(ReadLocalEntry, TakesTheLocalFieldsAndTheCentralSizes)
{
    scratch_dir dir;
    raw_archive built;
    raw_entry odd = raw_stored("central-name.txt", "DATA and more");
    // The local name has 5 characters and the central one 16, so a reader that used the central
    // length would run on into the extra field and the data.
    odd.local_name = "short";
    // Only the header claims method 8; the data stays the 13 plain bytes, which is enough because
    // nothing here decompresses it.
    odd.method = 8;
    odd.dos_time = 0x12345678;
    odd.local_extra = raw_extra_block(0xCAFE, "xy");
    built.entries = {odd};

    const local_read read = read_first_local(dir, raw_bytes(built));
    ASSERT_EQ(read.status, ZE_OK);
    EXPECT_EQ(read.local.stored_name, "short") << "the local name ends after its own length";
    EXPECT_EQ(read.local.stored_name, "short");
    EXPECT_EQ(read.local.name_length, 5);
    EXPECT_EQ(read.local.local_extra, raw_extra_block(0xCAFE, "xy"));
    EXPECT_EQ(read.local.method, 8);
    EXPECT_EQ(read.local.dos_time, 0x12345678u);
    EXPECT_EQ(read.local.crc, raw_crc32("DATA and more"));
    // A local header has no "version made by" field, so this value can only come from the central
    // entry.
    EXPECT_EQ(read.local.version_made_by, 0x031E);
    EXPECT_EQ(read.local.compressed_size, 13u);
    EXPECT_EQ(read.local.uncompressed_size, 13u);
    EXPECT_EQ(read.following, "DATA") << "the stream stands at the entry's data";
    // The differing name passes without a warning.
    EXPECT_EQ(read.warnings, std::vector<std::string>{});
}

TEST(ReadLocalEntry, DifferencesFromTheCentralHeaderAreWarnedAbout)
{
    // An empty optional leaves the field as the builder wrote it; a value is patched into the
    // local header alone. The warnings are compared as a list, so their order counts: version,
    // flag, CRC.
    struct row {
        const char* what;
        std::optional<std::uint16_t> local_version;
        std::optional<std::uint16_t> local_flags;
        bool descriptor;
        std::vector<std::string> warnings;
    };
    const std::string version = "Local Version Needed (10) does not match CD (20): x.txt";
    const std::string flag = "Local Entry Flag does not match CD: x.txt";
    const std::string crc = "Local Entry CRC does not match CD: x.txt";
    const row rows[] = {
        {"alike", std::nullopt, std::nullopt, false, {}},
        {"version", 10, std::nullopt, false, {version}},
        {"flag bit 11 alone", std::nullopt, 0x0800, false, {flag}},
        {"descriptor with a local CRC of 0", std::nullopt, std::nullopt, true, {crc}},
        {"all, in order", 10, 0x0808, true, {version, flag, crc}},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        raw_archive built;
        built.entries = {raw_stored("x.txt", "data")};
        // The descriptor sets bit 3 in the flags of both headers, which is why that row expects
        // the CRC warning but none about flags. In the last row 0x0808 adds bit 11 on the local
        // side only, and the flag warning appears.
        built.entries[0].data_descriptor = r.descriptor;
        std::string bytes = raw_bytes(built);
        if (r.local_version) {
            // The first local header starts at byte 0 of the archive, so header offsets are file
            // offsets: the 4-byte signature, then the version needed at 4 and the flags at 6.
            // Patching the finished bytes leaves the central header as it was, and that makes the
            // difference.
            raw_set16(bytes, 4, *r.local_version);
        }
        if (r.local_flags) {
            raw_set16(bytes, 6, *r.local_flags);
        }
        const local_read read = read_first_local(dir, bytes);
        ASSERT_EQ(read.status, ZE_OK) << r.what;
        EXPECT_EQ(read.warnings, r.warnings) << r.what;
        EXPECT_EQ(read.local.version_needed, r.local_version.value_or(20)) << "the local value is kept";
        // Without a patched value the flags are those of the builder: bit 3 with a descriptor,
        // otherwise 0.
        EXPECT_EQ(read.local.local_flags, r.local_flags.value_or(r.descriptor ? 0x0008 : 0)) << r.what;
    }
}

// The local rule looks at the host and version alone: MS-DOS 2.5 is not CP437 here, though
// the central reader takes it for CP437 when the external attributes have no Unix mode.
TEST(ReadLocalEntry, NameConversionByHostAndUtf8Flag)
{
    struct row {
        // The high byte is the host and the low byte the version times ten: 0x0019 is host 0
        // (MS-DOS) with 2.5, and 0x0B32 is host 11 with 5.0. In the rows byte 0x82 is e-acute in
        // code page 437, so a converted name ends in the UTF-8 pair C3 A9.
        std::uint16_t version_made_by;
        std::uint16_t flags;
        std::string name;
        std::string stored_name;
        bool oem;
        // Set only by the row with flag 0x0800 (bit 11, UTF-8); conversion from code page 437
        // fills stored_name but not this.
        std::optional<std::string> utf8_name;
    };
    const row rows[] = {
        {0x0014, 0, "caf\x82", "caf\xC3\xA9", true, std::nullopt},
        {0x0019, 0, "caf\x82", "caf\x82", false, std::nullopt},
        {0x0600, 0, "caf\x82", "caf\xC3\xA9", true, std::nullopt},
        {0x0B32, 0, "caf\x82", "caf\xC3\xA9", true, std::nullopt},
        {0x031E, 0, "caf\xC3\xA9", "caf\xC3\xA9", false, std::nullopt},
        {0x0014, 0x0800, "caf\xC3\xA9", "caf\xC3\xA9", false, std::string("caf\xC3\xA9")},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        raw_archive built;
        built.entries = {raw_stored(r.name, "x")};
        built.entries[0].version_made_by = r.version_made_by;
        built.entries[0].flags = r.flags;
        // No Unix mode is present, so for 0x0019 the central and the local rule disagree, and the
        // row shows which of them read_local_entry follows.
        built.entries[0].external_attr = 0;
        const local_read read = read_first_local(dir, raw_bytes(built));
        ASSERT_EQ(read.status, ZE_OK);
        EXPECT_EQ(read.local.stored_name, r.stored_name) << std::hex << r.version_made_by;
        EXPECT_EQ(read.local.stored_name, r.stored_name);
        EXPECT_EQ(read.local.oem_text, r.oem) << std::hex << r.version_made_by;
        EXPECT_EQ(read.local.utf8_name, r.utf8_name) << std::hex << r.version_made_by;
    }

    // A UTF-8 path field whose CRC matches the local name gives the UTF-8 name.
    scratch_dir dir;
    raw_archive built;
    built.entries = {raw_stored("plain.txt", "x")};
    // The block carries a CRC of "plain.txt", the name in the same header; the UTF-8 name it holds
    // differs from that, so the check below cannot pass by taking the plain name.
    built.entries[0].local_extra = raw_utf8_path_block("plain.txt", "pl\xC3\xA4in.txt");
    const local_read read = read_first_local(dir, raw_bytes(built));
    ASSERT_EQ(read.status, ZE_OK);
    EXPECT_EQ(read.local.utf8_name, std::optional<std::string>("pl\xC3\xA4in.txt"));
}

TEST(ReadLocalEntry, DamagedHeadersFailWithTheirStatus)
{
    raw_archive built;
    built.entries = {raw_stored("x.txt", "data")};
    const std::string bytes = raw_bytes(built);
    std::string no_signature = bytes;
    // Only the last of the four signature bytes changes, so a reader that compared fewer bytes
    // would still accept the header.
    no_signature[3] = 9;
    struct row {
        const char* what;
        std::string input;
        status_code status;
        std::string warning;
        bool input_open;
    };
    // The fixed part of a local header is 30 bytes: 20 bytes end inside it, while 32 leave two of
    // the five name bytes. A short name gives ZE_EOF without a warning and leaves the stream open,
    // unlike the other rows. Empty input counts as a missing signature, ZE_FORM, and not as an
    // early end of file.
    const row rows[] = {
        {"no signature", no_signature, ZE_FORM, "Did not find entry for x.txt", false},
        {"header cut short", bytes.substr(0, 20), ZE_EOF, "reading local entry: unexpected end of file", false},
        {"name cut short", bytes.substr(0, 32), ZE_EOF, "", true},
        {"nothing at the offset", "", ZE_FORM, "Did not find entry for x.txt", false},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        const local_read read = read_first_local(dir, bytes, r.input);
        EXPECT_EQ(read.status, r.status) << r.what;
        // An empty warning in a row means that no warning is expected at all, not one with empty
        // text.
        EXPECT_EQ(read.warnings, r.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.warning})
            << r.what;
        EXPECT_EQ(read.input_open, r.input_open) << r.what;
    }

    scratch_dir dir;
    // An offset with all 64 bits set does not fit a signed file offset, so the seek itself fails
    // before any byte is read, although the input is undamaged.
    const local_read far = read_first_local(dir, bytes, std::nullopt,
                                            [](zip_entry& central) { central.local_offset = ~std::uint64_t{0}; });
    EXPECT_EQ(far.status, ZE_READ);
    ASSERT_EQ(far.warnings.size(), 1u);
    // rfind with position 0 tests for a prefix; whatever text follows the prefix is left
    // unchecked.
    EXPECT_EQ(far.warnings[0].rfind("reading archive fseek: ", 0), 0u) << far.warnings[0];
    EXPECT_FALSE(far.input_open);
}

// What one header read gives, for comparing the window with the stream.
struct header_read {
    int status = -1;
    local_entry local;
    std::vector<std::string> warnings;

    // Status and warnings always count, but the header fields only after ZE_OK, since a failed
    // read gives no usable fields. A field missing from this list can differ between window and
    // stream without any test noticing.
    bool operator==(const header_read& other) const
    {
        return status == other.status && warnings == other.warnings &&
               (status != ZE_OK || (local.stored_name == other.local.stored_name &&
                                local.stored_name == other.local.stored_name &&
                                local.local_extra == other.local.local_extra &&
                                local.version_needed == other.local.version_needed &&
                                local.local_flags == other.local.local_flags && local.crc == other.local.crc &&
                                local.method == other.local.method && local.dos_time == other.local.dos_time &&
                                local.name_length == other.local.name_length));
    }
};

header_read read_from_stream(const std::string& path, const zip_entry& central)
{
    // Each read gets a newly opened stream, so the expected result cannot depend on where an
    // earlier read stopped. The function leaves archive.in_file empty.
    archive.in_file.reset(std::fopen(path.c_str(), "rb"));
    header_read read;
    read.status = read_local_header(central, read.local);
    read.warnings = take_warnings();
    archive.in_file.reset();
    return read;
}

// Headers read through one window in a given order of the entries, each compared with the
// stream's read of the same header: the same fields, texts, status and warnings.
void expect_window_reads_like_the_stream(const std::string& path, const std::vector<zip_entry>& centrals,
                                         const std::vector<std::size_t>& order, const char* what)
{
    // One window serves the whole order, so bytes it kept from one entry are still there when the
    // next is read; a new window for each entry would not test that.
    local_header_window window;
    for (const std::size_t index : order) {
        const header_read expected = read_from_stream(path, centrals[index]);
        // The stream read above has just emptied archive.in_file, and the windowed read needs an
        // open one.
        if (!archive.in_file) {
            archive.in_file.reset(std::fopen(path.c_str(), "rb"));
        }
        header_read got;
        got.status = read_local_header_windowed(window, centrals[index], got.local);
        got.warnings = take_warnings();
        EXPECT_TRUE(got == expected) << what << ", entry " << index << ": status " << got.status << " vs "
                                     << expected.status;
    }
    archive.in_file.reset();
}

TEST(ReadLocalHeaderWindowed, ReadsLikeTheStreamInAnyOrder)
{
    scratch_dir dir;
    raw_archive built;
    // Small entries close together, entries larger than the window between them, and
    // headers with long names and extra fields.
    for (int i = 0; i < 40; ++i) {
        raw_entry made = raw_stored("entry" + std::to_string(i) + ".txt", "data " + std::to_string(i));
        if (i % 7 == 3) {
            // Entry 3, for example, holds 1048576 + 231 bytes. The part that grows with i keeps
            // the following headers from falling at regular distances.
            made.data = std::string((1u << 20) + 77u * static_cast<unsigned>(i), 'd');
        }
        if (i % 5 == 1) {
            // For entry 1 the local header is 30 + 3001 + 60004 = 63035 bytes long, the extra
            // field counting its own 4-byte block header. Both lengths still fit their 16-bit
            // fields.
            made.local_name = std::string(3000, 'n') + std::to_string(i);
            made.local_extra = raw_extra_block(0xCAFE, std::string(60000, 'e'));
        }
        built.entries.push_back(made);
    }
    raw_write_file(dir.file("a.zip"), raw_bytes(built));
    const std::vector<zip_entry> centrals = read_centrals(dir.file("a.zip"));
    // The orders below index centrals by entry number, so a wrong count has to stop the test here.
    ASSERT_EQ(centrals.size(), built.entries.size());

    std::vector<std::size_t> forward(centrals.size());
    for (std::size_t i = 0; i < forward.size(); ++i) {
        forward[i] = i;
    }
    const std::vector<std::size_t> backward(forward.rbegin(), forward.rend());
    std::vector<std::size_t> scattered;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        // 17 and 40 share no factor, so the steps 0, 17, 34, 11, 28 and so on reach each entry
        // exactly once while jumping both forwards and backwards. A different entry count must
        // keep that property.
        scattered.push_back((i * 17) % forward.size());
    }
    expect_window_reads_like_the_stream(dir.file("a.zip"), centrals, forward, "in order");
    expect_window_reads_like_the_stream(dir.file("a.zip"), centrals, backward, "backwards");
    expect_window_reads_like_the_stream(dir.file("a.zip"), centrals, scattered, "scattered");
}

// Damage found through the window is reported exactly as the stream reports it.
TEST(ReadLocalHeaderWindowed, DamagedHeadersAsFromTheStream)
{
    struct row {
        const char* what;
        std::function<void(zip_entry&)> change_central;
    };
    // The header takes 30 bytes, the name "first.txt" 9 and the extra block 4 + 3 = 7, so the data
    // starts at 46 and, after its 64 bytes, the central directory at 110. At the first offset
    // there are zeros, at the second a signature of another kind.
    const row rows[] = {
        {"offset into the data", [](zip_entry& e) { e.local_offset = 30 + 9 + 7; }},
        {"offset at the central directory", [](zip_entry& e) { e.local_offset += 30 + 9 + 7 + 64; }},
        {"offset past the end", [](zip_entry& e) { e.local_offset = 1u << 30; }},
        {"offset beyond any file", [](zip_entry& e) { e.local_offset = ~std::uint64_t{0}; }},
        {"header cut by the end of the file", [](zip_entry& e) { e.local_offset = 0; }},
    };
    for (const row& r : rows) {
        scratch_dir dir;
        raw_archive built;
        raw_entry first = raw_stored("first.txt", std::string(64, '\0'));
        first.local_extra = raw_extra_block(0xCAFE, "xyz");
        built.entries = {first};
        const std::string bytes = raw_bytes(built);
        raw_write_file(dir.file("a.zip"), bytes);
        zip_entry central = read_centrals(dir.file("a.zip")).at(0);
        r.change_central(central);
        std::string path = dir.file("a.zip");
        // The row is recognised by its label, so the text here and in the table must stay the
        // same; otherwise the row would quietly read the whole file.
        if (std::string(r.what) == "header cut by the end of the file") {
            path = dir.file("cut");
            // 40 bytes hold the fixed part, the whole name and one byte of the extra field. The
            // central entry was read from the complete archive, as the cut file no longer has a
            // directory.
            raw_write_file(path, bytes.substr(0, 40));
        }
        expect_window_reads_like_the_stream(path, {central}, {0}, r.what);
    }
}

}  // namespace
