// End-to-end tests of tolmemo -w: round trips, edits, refusals, and the safety of the rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/run/status.h"
#include "tests/support/process_control.h"
#include "tests/support/program_paths.h"
#include "tests/support/run_program.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

run_result memo(const scratch_dir& dir, const std::vector<std::string>& args,
                const std::string& input = {})
{
    run_options options;
    options.directory = dir.path;
    options.input = input;
    return run_program(tolmemo, args, options);
}

// `pattern` with "*" standing for any run of characters and "#" for one lower-case hex digit.
bool matches(const std::string& text, const std::string& pattern)
{
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern[0] == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches(text.substr(skip), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    if (text.empty()) {
        return false;
    }
    const bool same = pattern[0] == '#' ? std::string("0123456789abcdef").find(text[0]) != std::string::npos
                                        : pattern[0] == text[0];
    return same && matches(text.substr(1), pattern.substr(1));
}

// ---- The archive as its bytes say, read independently of the program under test ----------

std::uint64_t get_le(const std::string& bytes, std::uint64_t position, int width)
{
    if (position + static_cast<std::uint64_t>(width) > bytes.size()) {
        throw std::out_of_range("record runs past the end of the archive");
    }
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[position + static_cast<std::uint64_t>(i)]);
    }
    return value;
}

// The data of the first block with this ID in an extra field, if there is one.
std::optional<std::string> extra_block(const std::string& extra, std::uint16_t id)
{
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const auto block_id = static_cast<std::uint16_t>(get_le(extra, at, 2));
        const auto size = static_cast<std::size_t>(get_le(extra, at + 2, 2));
        if (at + 4 + size > extra.size()) {
            break;
        }
        if (block_id == id) {
            return extra.substr(at + 4, size);
        }
        at += 4 + size;
    }
    return std::nullopt;
}

struct entry_view {
    std::string name;
    std::string comment;
    std::string central_extra;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_offset = 0;
    // From the local header.
    std::string local_name;
    std::string local_extra;
    std::uint16_t local_flags = 0;
    std::uint32_t local_crc = 0;
    std::uint32_t local_compressed32 = 0;
    std::uint32_t local_uncompressed32 = 0;
    std::string after_data;  // the four bytes that follow the entry's data
};

struct archive_view {
    std::vector<entry_view> entries;
    std::string comment;
    std::string before_first_entry;
};

entry_view read_central_header(const std::string& bytes, std::uint64_t& at)
{
    if (get_le(bytes, at, 4) != 0x02014B50) {
        throw std::runtime_error("no central header at " + std::to_string(at));
    }
    entry_view entry;
    entry.flags = static_cast<std::uint16_t>(get_le(bytes, at + 8, 2));
    entry.crc = static_cast<std::uint32_t>(get_le(bytes, at + 16, 4));
    entry.compressed_size = get_le(bytes, at + 20, 4);
    entry.uncompressed_size = get_le(bytes, at + 24, 4);
    const std::uint64_t name_length = get_le(bytes, at + 28, 2);
    const std::uint64_t extra_length = get_le(bytes, at + 30, 2);
    const std::uint64_t comment_length = get_le(bytes, at + 32, 2);
    entry.local_offset = get_le(bytes, at + 42, 4);
    entry.name = bytes.substr(at + 46, name_length);
    entry.central_extra = bytes.substr(at + 46 + name_length, extra_length);
    entry.comment = bytes.substr(at + 46 + name_length + extra_length, comment_length);
    at += 46 + name_length + extra_length + comment_length;
    if (const auto zip64 = extra_block(entry.central_extra, 0x0001)) {
        std::uint64_t next = 0;
        for (std::uint64_t* field : {&entry.uncompressed_size, &entry.compressed_size, &entry.local_offset}) {
            if (*field == 0xFFFFFFFF) {
                *field = get_le(*zip64, next, 8);
                next += 8;
            }
        }
    }
    return entry;
}

void read_local_header(const std::string& bytes, entry_view& entry)
{
    const std::uint64_t at = entry.local_offset;
    if (get_le(bytes, at, 4) != 0x04034B50) {
        throw std::runtime_error("no local header at " + std::to_string(at));
    }
    entry.local_flags = static_cast<std::uint16_t>(get_le(bytes, at + 6, 2));
    entry.local_crc = static_cast<std::uint32_t>(get_le(bytes, at + 14, 4));
    entry.local_compressed32 = static_cast<std::uint32_t>(get_le(bytes, at + 18, 4));
    entry.local_uncompressed32 = static_cast<std::uint32_t>(get_le(bytes, at + 22, 4));
    const std::uint64_t name_length = get_le(bytes, at + 26, 2);
    const std::uint64_t extra_length = get_le(bytes, at + 28, 2);
    entry.local_name = bytes.substr(at + 30, name_length);
    entry.local_extra = bytes.substr(at + 30 + name_length, extra_length);
    entry.after_data = bytes.substr(at + 30 + name_length + extra_length + entry.compressed_size, 4);
}

// Reads a single-file archive: end records (Zip64 ones too), central and local headers.
archive_view view_archive(const std::string& bytes)
{
    std::optional<std::uint64_t> end;
    for (std::uint64_t at = bytes.size() >= 22 ? bytes.size() - 22 : 0; at + 22 <= bytes.size(); --at) {
        if (get_le(bytes, at, 4) == 0x06054B50 && at + 22 + get_le(bytes, at + 20, 2) == bytes.size()) {
            end = at;
            break;
        }
        if (at == 0) {
            break;
        }
    }
    if (!end) {
        throw std::runtime_error("no end of central directory record");
    }
    archive_view view;
    view.comment = bytes.substr(*end + 22);
    std::uint64_t count = get_le(bytes, *end + 10, 2);
    std::uint64_t start = get_le(bytes, *end + 16, 4);
    if ((count == 0xFFFF || start == 0xFFFFFFFF) && *end >= 20 && get_le(bytes, *end - 20, 4) == 0x07064B50) {
        const std::uint64_t record = get_le(bytes, *end - 20 + 8, 8);
        count = get_le(bytes, record + 32, 8);
        start = get_le(bytes, record + 48, 8);
    }
    std::uint64_t at = start;
    std::uint64_t first = start;
    for (std::uint64_t i = 0; i < count; ++i) {
        entry_view entry = read_central_header(bytes, at);
        read_local_header(bytes, entry);
        first = std::min(first, entry.local_offset);
        view.entries.push_back(std::move(entry));
    }
    view.before_first_entry = bytes.substr(0, first);
    return view;
}

archive_view view_file(const std::string& path)
{
    return view_archive(raw_read_file(path));
}

// ---- What other programs see ---------------------------------------------------------------

struct seen_entry {
    std::string name;  // the header's name bytes as Python's zipfile took them
    std::string crc;
    std::string data_digest;
    std::string comment;
    bool operator==(const seen_entry&) const = default;
};

struct python_view {
    std::vector<seen_entry> entries;
    std::string comment;
};

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// zipfile reads every member (which checks its CRC and that the local name matches the
// central one) and reports the raw name bytes, CRC, a digest of the data and the comment.
python_view python_read(const std::string& path)
{
    static const char* script = R"(
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')
        data = z.read(i)
        print('E', 'x' + raw.hex(), '%08x' % i.CRC, hashlib.sha256(data).hexdigest(), 'x' + i.comment.hex())
    print('A', 'x' + z.comment.hex())
)";
    const run_result result = run_python(script, {path});
    if (result.status != 0) {
        throw std::runtime_error("python zipfile cannot read " + path + ": " + result.err);
    }
    python_view view;
    for (const std::string& line : lines_of(result.out)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "E") {
            seen_entry entry;
            words >> entry.name >> entry.crc >> entry.data_digest >> entry.comment;
            entry.name = from_hex(entry.name.substr(1));
            entry.comment = from_hex(entry.comment.substr(1));
            view.entries.push_back(entry);
        } else if (kind == "A") {
            words >> view.comment;
            view.comment = from_hex(view.comment.substr(1));
        }
    }
    return view;
}

std::vector<std::string> python_names(const python_view& view)
{
    std::vector<std::string> names;
    for (const seen_entry& entry : view.entries) {
        names.push_back(entry.name);
    }
    return names;
}

void expect_7zip_test_ok(const std::string& path)
{
    const run_result result = run_program("7zz", {"t", path});
    EXPECT_EQ(result.status, 0) << result.out << describe(result);
    EXPECT_NE(result.out.find("Everything is Ok"), std::string::npos) << result.out;
}

std::vector<std::string> names_7zip(const std::string& path)
{
    const run_result result = run_program("7zz", {"l", "-slt", "-ba", "-sccUTF-8", path});
    EXPECT_EQ(result.status, 0) << describe(result);
    std::vector<std::string> names;
    for (const std::string& line : lines_of(result.out)) {
        if (line.rfind("Path = ", 0) == 0) {
            names.push_back(line.substr(7));
        }
    }
    return names;
}

std::vector<std::string> names_bsdtar(const std::string& path)
{
    const run_result result = run_program("env", {"LC_ALL=C.UTF-8", "bsdtar", "-tf", path});
    EXPECT_EQ(result.status, 0) << describe(result);
    return lines_of(result.out);
}

// ---- The working directory ------------------------------------------------------------------

// Every file under `root` with its bytes (links by their target), so that a failed run can be
// shown to have changed nothing and left nothing behind.
std::map<std::string, std::string> tree_of(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(item.path(), root).string();
        if (item.is_symlink()) {
            tree[name] = "link to " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            tree[name] = "directory";
        } else {
            tree[name] = raw_read_file(item.path().string());
        }
    }
    return tree;
}

bool is_temp_name(const std::string& name)
{
    return name.size() == 8 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string temp_name_at(std::time_t seconds)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(seconds & 0xFFFFFFFF));
    return digits;
}

// ---- Fixtures -------------------------------------------------------------------------------

void python_make(const std::string& script, const std::string& path)
{
    const run_result result = run_python(script, {path});
    ASSERT_EQ(result.status, 0) << describe(result);
}

raw_archive three_entries()
{
    raw_archive archive;
    archive.entries = {raw_stored("alpha.txt", "first data\n", "alpha comment"),
                       raw_stored("beta.txt", "second data\n", "beta comment"),
                       raw_stored("gamma.txt", raw_repeated("third ", 500), "gamma comment")};
    archive.comment = "archive comment";
    return archive;
}

// ---- Round trips: an unchanged listing fed back ---------------------------------------------

struct round_trip_case {
    std::string label;
    std::function<void(const std::string& path)> make;
    std::vector<std::string> comments_after;  // each entry's comment bytes: kept as they were
    std::string archive_comment_after;
    std::string tolerated_warning = {};  // a warning line that the input deserves
};

void PrintTo(const round_trip_case& c, std::ostream* out)
{
    *out << c.label;
}

const char* python_mixed = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    def add(name, data, comment, method):
        z.writestr(name, data, compress_type=method)
        z.getinfo(name).comment = comment
    add('plain.txt', b'hello\n', b'simple', zipfile.ZIP_STORED)
    add('deflated.bin', bytes(range(256)) * 40, b'a@b\\c @@ \\\\', zipfile.ZIP_DEFLATED)
    add('dir/\u00fcn\u00efcode \u540d.txt', b'utf-8 name', b'first\r\nsecond\r\n', zipfile.ZIP_STORED)
    add('controls.txt', b'x' * 3000, b'\n\nx\x01y\tz\n\nlast', zipfile.ZIP_DEFLATED)
    add('high.txt', b'', 'na\u00efve \u2713 '.encode() + b'\xff\x80', zipfile.ZIP_STORED)
    add('only-controls.txt', b'data', b'\x01\x02\r', zipfile.ZIP_STORED)
    add('no-comment.txt', b'data', b'', zipfile.ZIP_DEFLATED)
    z.comment = b'archive @ comment\\\r\nline two\n'
)";

// Zip64 records everywhere: the limit lowered so that every size and offset counts as large,
// and one member with Zip64 forced on its own.
const char* python_zip64 = R"(
import sys, zipfile
zipfile.ZIP64_LIMIT = 16
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('big-in-name-only.txt', b'z' * 5000)
    z.getinfo('big-in-name-only.txt').comment = b'zip64 member'
    z.writestr('deflated.txt', b'compress me ' * 300, compress_type=zipfile.ZIP_DEFLATED)
    with z.open('forced.txt', 'w', force_zip64=True) as f:
        f.write(b'tiny')
    z.comment = b'zip64 archive'
)";

raw_archive utf8_archive()
{
    raw_archive archive;
    raw_entry flagged = raw_stored("gr\xC3\xBC\xC3\x9F" "e.txt", "flagged", "Gr\xC3\xBC\xC3\x9F" "e @ home");
    flagged.flags = 0x0800;
    raw_entry japanese = raw_stored("\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1.txt", "nihon");
    japanese.flags = 0x0800;
    raw_entry path_field = raw_stored("cafe.txt", "path field", "with a UTF-8 path");
    path_field.central_extra = raw_utf8_path_block("cafe.txt", "caf\xC3\xA9.txt");
    path_field.local_extra = path_field.central_extra;
    archive.entries = {flagged, japanese, path_field, raw_stored("plain.txt", "plain")};
    return archive;
}

// The CP437 bytes 0x80 to 0xFF. For the Windows builds, which hold names in code page 1252,
// the characters that 1252 lacks (box drawing, Greek, mathematical signs) list as their "#U"
// escapes, which come back from the listing as the characters.
std::string cp437_high_bytes()
{
    std::string high;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        high += static_cast<char>(byte);
    }
    return high;
}

// Names and comments of an MS-DOS host in code page 437, with those bytes.
raw_archive cp437_archive()
{
    const std::string high = cp437_high_bytes();
    const std::size_t half = high.size() / 2;
    raw_archive archive;
    raw_entry all = raw_stored(high.substr(0, half) + ".txt", "first", "\x82t\x82 \xE1 " + high.substr(half));
    raw_entry rest = raw_stored("dir/" + high.substr(half) + ".txt", "second", "caf\x82");
    raw_entry ascii = raw_stored("ascii.txt", "third");
    // Text that reads as such escapes stays text.
    raw_entry escape_like = raw_stored("#U2500 #U0023 ##U00e9.txt", "fourth", "#U2502");
    for (raw_entry* entry : {&all, &rest, &ascii, &escape_like}) {
        entry->version_made_by = 0x0014;
        entry->external_attr = 0x20;
    }
    archive.entries = {all, rest, ascii, escape_like};
    archive.comment = "dos archive";
    return archive;
}

raw_archive descriptor_archive()
{
    raw_archive archive;
    raw_entry first = raw_stored("described-1.txt", raw_repeated("descriptor ", 100), "one");
    first.data_descriptor = true;
    raw_entry second = raw_stored("described-2.txt", "short", "two");
    second.data_descriptor = true;
    archive.entries = {first, raw_stored("plain.txt", "no descriptor"), second};
    return archive;
}

// Comments whose line ends the listing cannot show: CR LF or LF alone, a last line end,
// empty lines at the start, control bytes.
const std::vector<std::string> line_end_comments = {"crlf\r\nlines\r\n", "lf\nonly\n", "\r\n\r\nmixed\nend\r\n",
                                                    "\x01@\\\x7F\r"};

raw_archive line_ends_archive()
{
    raw_archive archive;
    for (std::size_t i = 0; i < line_end_comments.size(); ++i) {
        archive.entries.push_back(raw_stored("entry" + std::to_string(i) + ".txt", "data", line_end_comments[i]));
    }
    archive.comment = "archive\r\ncomment\n";
    return archive;
}

raw_archive stub_archive()
{
    raw_archive archive = three_entries();
    static const char stub[] = "#!/bin/sh\necho stub\nexit 0\n\0\x01\xFE\xFF PK\x03\x04 fake";
    archive.preamble = std::string(stub, sizeof stub - 1);
    return archive;
}

raw_archive zip64_archive()
{
    raw_archive archive = three_entries();
    archive.zip64 = true;
    for (raw_entry& entry : archive.entries) {
        entry.zip64 = true;
        entry.version_needed = 45;
    }
    return archive;
}

std::function<void(const std::string&)> from_builder(raw_archive (*make)())
{
    return [make](const std::string& path) { raw_write(make(), path); };
}

std::function<void(const std::string&)> from_python(const char* script)
{
    return [script](const std::string& path) { python_make(script, path); };
}

const std::vector<round_trip_case>& round_trip_cases()
{
    static const std::vector<round_trip_case> cases = {
        {"python_stored_deflated_utf8", from_python(python_mixed),
         {"simple", "a@b\\c @@ \\\\", "first\r\nsecond\r\n", "\n\nx\x01y\tz\n\nlast",
          "na\xC3\xAFve \xE2\x9C\x93 \xFF\x80", "\x01\x02\r", ""},
         "archive @ comment\\\r\nline two\n"},
        // zipfile gives the forced member a local version needed that its central header lacks.
        {"python_zip64", from_python(python_zip64), {"zip64 member", "", ""}, "zip64 archive",
         "tolmemo warning: Local Version Needed To Extract does not match CD: forced.txt"},
        {"utf8_flag_and_path_field", from_builder(utf8_archive),
         {"Gr\xC3\xBC\xC3\x9F" "e @ home", "", "with a UTF-8 path", ""}, ""},
        {"cp437_names_from_dos", from_builder(cp437_archive),
         {cp437_archive().entries[0].comment, "caf\x82", "", "#U2502"}, "dos archive"},
        {"data_descriptors", from_builder(descriptor_archive), {"one", "", "two"}, ""},
        {"stub_before_first_entry", from_builder(stub_archive),
         {"alpha comment", "beta comment", "gamma comment"}, "archive comment"},
        {"zip64_end_records", from_builder(zip64_archive),
         {"alpha comment", "beta comment", "gamma comment"}, "archive comment"},
        {"comment_line_ends", from_builder(line_ends_archive), line_end_comments, "archive\r\ncomment\n"},
    };
    return cases;
}

class MemoRoundTrip : public testing::TestWithParam<round_trip_case> {};

TEST_P(MemoRoundTrip, UnchangedListingKeepsEntriesAndComments)
{
    const round_trip_case& c = GetParam();
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    c.make(path);
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    const archive_view before = view_file(path);
    const python_view python_before = python_read(path);
    const std::vector<std::string> names_7zip_before = names_7zip(path);
    const std::vector<std::string> names_bsdtar_before = names_bsdtar(path);

    const run_result listing = memo(dir, {"a.zip"});
    ASSERT_EQ(listing.status, ZE_OK) << describe(listing);
    EXPECT_EQ(listing.err, "");
    const run_result rewrite = memo(dir, {"-w", "a.zip"}, listing.out);
    ASSERT_EQ(rewrite.status, ZE_OK) << describe(rewrite);
    EXPECT_EQ(rewrite.out, "");
    for (const std::string& line : lines_of(rewrite.err)) {
        EXPECT_TRUE(!c.tolerated_warning.empty() && matches(line, c.tolerated_warning))
            << line;
    }
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});

    // The entries themselves: name bytes, data, CRC, as zipfile reads them and as the bytes say.
    const archive_view after = view_file(path);
    const python_view python_after = python_read(path);
    ASSERT_EQ(after.entries.size(), before.entries.size());
    ASSERT_EQ(python_after.entries.size(), python_before.entries.size());
    ASSERT_EQ(c.comments_after.size(), before.entries.size());
    for (std::size_t i = 0; i < after.entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const entry_view& entry = after.entries[i];
        seen_entry expected = python_before.entries[i];
        expected.comment = c.comments_after[i];
        EXPECT_EQ(python_after.entries[i], expected);
        EXPECT_EQ(entry.name, before.entries[i].name);
        EXPECT_EQ(entry.local_name, entry.name);
        EXPECT_EQ(entry.comment, c.comments_after[i]);
        // Real CRC and sizes in the local header, no descriptor after the data.
        EXPECT_EQ(entry.flags & 0x0008, 0);
        EXPECT_EQ(entry.local_flags & 0x0008, 0);
        EXPECT_EQ(entry.local_crc, entry.crc);
        EXPECT_EQ(entry.local_compressed32, entry.compressed_size);
        EXPECT_EQ(entry.local_uncompressed32, entry.uncompressed_size);
        EXPECT_TRUE(entry.after_data == "PK\x03\x04" || entry.after_data == "PK\x01\x02")
            << "bytes after the data: " << testing::PrintToString(entry.after_data);
    }
    EXPECT_EQ(after.comment, c.archive_comment_after);
    EXPECT_EQ(python_after.comment, c.archive_comment_after);
    EXPECT_EQ(after.before_first_entry, before.before_first_entry);

    expect_7zip_test_ok(path);
    EXPECT_EQ(names_7zip(path), names_7zip_before);
    EXPECT_EQ(names_bsdtar(path), names_bsdtar_before);
    EXPECT_EQ(names_bsdtar_before.size(), before.entries.size());

    const run_result second = memo(dir, {"a.zip"});
    ASSERT_EQ(second.status, ZE_OK) << describe(second);
    EXPECT_EQ(second.out, listing.out);
}

INSTANTIATE_TEST_SUITE_P(Archives, MemoRoundTrip, testing::ValuesIn(round_trip_cases()),
                         [](const testing::TestParamInfo<round_trip_case>& info) { return info.param.label; });

// ---- Edits ----------------------------------------------------------------------------------

struct edit_case {
    std::string label;
    std::string listing;
    std::vector<std::string> names_after;
    std::vector<std::string> comments_after;
    std::string archive_comment_after;
};

void PrintTo(const edit_case& c, std::ostream* out)
{
    *out << c.label;
}

const std::vector<std::string> original_names = {"alpha.txt", "beta.txt", "gamma.txt"};
const std::vector<std::string> original_comments = {"alpha comment", "beta comment", "gamma comment"};

std::vector<std::string> comments_with(std::size_t index, const std::string& comment)
{
    std::vector<std::string> comments = original_comments;
    comments[index] = comment;
    return comments;
}

const std::string long_line = raw_repeated("a", 3000) + "\\@" + raw_repeated("b", 3000);

const std::vector<edit_case>& edit_cases()
{
    static const std::vector<edit_case> cases = {
        {"escapes", "@ alpha.txt\nmail me\\@home \\\\server\\share\\\n\\@ starts with at\n@ (comment above this line)\n",
         original_names, comments_with(0, "mail me@home \\servershare\\\r\n@ starts with at"), "archive comment"},
        {"lines_joined_leading_empty_lost", "@ alpha.txt\n\n\nfirst\n\nthird\n\n@\n",
         original_names, comments_with(0, "first\r\n\r\nthird\r\n"), "archive comment"},
        {"only_third_entry", "@ gamma.txt\nonly gamma\n@\n",
         original_names, comments_with(2, "only gamma"), "archive comment"},
        {"rename", "@ beta.txt\n@=renamed/beta-new.txt\nnew beta\n@\n",
         {"alpha.txt", "renamed/beta-new.txt", "gamma.txt"}, comments_with(1, "new beta"), "archive comment"},
        {"rename_line_elsewhere_ends_comment", "@ alpha.txt\ntext\n@=not-a-rename\n@ beta.txt\nb\n@\n",
         original_names, {"text", "b", "gamma comment"}, "archive comment"},
        {"archive_comment_replaced", "@ (zip file comment below this line)\nnew archive\n@ not an end line here\n",
         original_names, original_comments, "new archive\r\n@ not an end line here"},
        {"archive_comment_emptied", "@ alpha.txt\n@\n@ (zip file comment below this line)\n",
         original_names, comments_with(0, ""), ""},
        {"archive_comment_untouched_without_its_line", "@ alpha.txt\nx\n@\n",
         original_names, comments_with(0, "x"), "archive comment"},
        {"name_line_then_end_of_input", "@ beta.txt\n", original_names, comments_with(1, ""), "archive comment"},
        {"name_line_without_line_end", "@ beta.txt", original_names, comments_with(1, ""), "archive comment"},
        {"long_line_read_whole", "@ alpha.txt\n" + long_line + "\nafter\n@\n@ gamma.txt\ng\n@\n",
         original_names, {raw_repeated("a", 3000) + "@" + raw_repeated("b", 3000) + "\r\nafter", "beta comment", "g"},
         "archive comment"},
        {"longest_comment", "@ alpha.txt\n" + raw_repeated("c", 65535) + "\n@\n",
         original_names, comments_with(0, raw_repeated("c", 65535)), "archive comment"},
        // Lines longer than what the reader holds at once come in parts: an escape and a CR
        // before the line end split from what they belong to.
        {"escape_across_parts", "@ alpha.txt\na" + raw_repeated("\\\\", 40000) + "\n@\n",
         original_names, comments_with(0, "a" + raw_repeated("\\", 40000)), "archive comment"},
        {"cr_across_parts", "@ alpha.txt\n" + raw_repeated("e", 65535) + "\r\n@\n",
         original_names, comments_with(0, raw_repeated("e", 65535)), "archive comment"},
        // New names are judged after all renames: two entries may trade names.
        {"names_traded", "@ alpha.txt\n@=beta.txt\n@\n@ beta.txt\n@=alpha.txt\n@\n",
         {"beta.txt", "alpha.txt", "gamma.txt"}, {"", "", "gamma comment"}, "archive comment"},
        {"crlf_listing", "@ alpha.txt\r\none\r\ntwo\r\n@ (comment above this line)\r\n"
                         "@ (zip file comment below this line)\r\narch\r\nive\r\n",
         original_names, comments_with(0, "one\r\ntwo"), "arch\r\nive"},
    };
    return cases;
}

class MemoEdit : public testing::TestWithParam<edit_case> {};

TEST_P(MemoEdit, ListingChangesOnlyWhatItNames)
{
    const edit_case& c = GetParam();
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(three_entries(), path);
    const python_view before = python_read(path);

    const run_result result = memo(dir, {"-w", "a.zip"}, c.listing);
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});

    const python_view after = python_read(path);
    ASSERT_EQ(after.entries.size(), before.entries.size());
    for (std::size_t i = 0; i < after.entries.size(); ++i) {
        seen_entry expected = before.entries[i];
        expected.name = c.names_after[i];
        expected.comment = c.comments_after[i];
        EXPECT_EQ(after.entries[i], expected) << "entry " << i;
    }
    EXPECT_EQ(after.comment, c.archive_comment_after);
    EXPECT_EQ(names_7zip(path), c.names_after);
    expect_7zip_test_ok(path);
}

INSTANTIATE_TEST_SUITE_P(Listings, MemoEdit, testing::ValuesIn(edit_cases()),
                         [](const testing::TestParamInfo<edit_case>& info) { return info.param.label; });

// Of comments fed back, only the one whose lines changed is made from its lines; the others,
// and the archive comment, keep their bytes.
TEST(MemoEdit, OnlyTheChangedCommentIsRebuilt)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(line_ends_archive(), path);
    const run_result listing = memo(dir, {"a.zip"});
    ASSERT_EQ(listing.status, ZE_OK) << describe(listing);
    std::string edited = listing.out;
    const std::size_t at = edited.find("lf\nonly\n");
    ASSERT_NE(at, std::string::npos) << edited;
    edited.replace(at, 2, "LF");

    const run_result result = memo(dir, {"-w", "a.zip"}, edited);
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.err, "");
    const archive_view after = view_file(path);
    std::vector<std::string> expected = line_end_comments;
    expected[1] = "LF\r\nonly";
    ASSERT_EQ(after.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(after.entries[i].comment, expected[i]) << "entry " << i;
    }
    EXPECT_EQ(after.comment, "archive\r\ncomment\n");
}

// A digital signature record signs the old directory's bytes, which the rewrite changes:
// the new archive has none, and the run says so.
TEST(MemoEdit, DigitalSignatureRecordIsDroppedWithAWarning)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_archive signed_archive = three_entries();
    const std::string signature = std::string("PK\x05\x05\x04\x00", 6) + "sign";
    signed_archive.after_central = signature;
    raw_write(signed_archive, path);
    const run_result listing = memo(dir, {"a.zip"});
    ASSERT_EQ(listing.status, ZE_OK) << describe(listing);
    EXPECT_EQ(listing.err, "") << "a listing changes nothing, so it does not warn";

    const run_result result = memo(dir, {"-w", "a.zip"}, listing.out);
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.err, "tolmemo warning: digital signature of the central directory dropped (it would not hold "
                          "for the new one): a.zip\n");
    EXPECT_EQ(raw_read_file(path).find(signature), std::string::npos);
    EXPECT_EQ(python_names(python_read(path)), original_names);
    expect_7zip_test_ok(path);
}

// A new name must reach every reader: the header name and the UTF-8 name that readers prefer.
TEST(MemoRename, NewNameReplacesUtf8FlagNameAndUtf8PathField)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(utf8_archive(), path);
    const std::string flagged_new = "stra\xC3\x9F" "e/neu \xC3\xBC.txt";
    const std::string path_field_new = "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e.txt";
    // The listing holds names in the local character set; the archive gets them in UTF-8.
    const std::string listing = "@ " + local_text("gr\xC3\xBC\xC3\x9F" "e.txt") + "\n@=" + local_text(flagged_new) +
                                "\n@\n@ cafe.txt\n@=" + local_text(path_field_new) + "\nnew comment\n@\n";

    const run_result result = memo(dir, {"-w", "a.zip"}, listing);
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.err, "");

    // A new name that is not plain ASCII is written in UTF-8 under the UTF-8 flag, also where
    // the entry had only a path field: every reader shows it as it was typed.
    const std::vector<std::string> expected = {flagged_new, "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1.txt",
                                               path_field_new, "plain.txt"};
    EXPECT_EQ(python_names(python_read(path)), expected);
    EXPECT_EQ(names_7zip(path), expected);
    EXPECT_EQ(names_bsdtar(path), expected);
    expect_7zip_test_ok(path);

    const archive_view view = view_file(path);
    EXPECT_EQ(view.entries[0].flags & 0x0800, 0x0800);
    EXPECT_EQ(view.entries[0].local_name, flagged_new);
    // The path blocks carry the new name and the CRC of the header name they belong to.
    const entry_view& renamed = view.entries[2];
    EXPECT_EQ(renamed.flags & 0x0800, 0x0800);
    EXPECT_EQ(renamed.local_flags & 0x0800, 0x0800);
    EXPECT_EQ(renamed.local_name, path_field_new);
    for (const std::string* extra : {&renamed.central_extra, &renamed.local_extra}) {
        const std::optional<std::string> block = extra_block(*extra, 0x7075);
        ASSERT_TRUE(block.has_value());
        ASSERT_GE(block->size(), 5u);
        EXPECT_EQ((*block)[0], 1);
        EXPECT_EQ(get_le(*block, 1, 4), raw_crc32(renamed.name));
        EXPECT_EQ(block->substr(5), path_field_new);
    }
    EXPECT_EQ(renamed.comment, "new comment");
}

// The escape forms of the listing, typed in a rename line, give their characters; "#U0023"
// gives a "#" that stays one.
TEST(MemoRename, EscapesInANewNameGiveTheirCharacters)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(utf8_archive(), path);
    const std::string listing =
        "@ " + local_text("gr\xC3\xBC\xC3\x9F" "e.txt") + "\n@=rocket#U+01f680-#U00fc-#U0023U0041-#U000a.txt\n@\n";
    const run_result result = memo(dir, {"-w", "a.zip"}, listing);
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    const archive_view view = view_file(path);
    EXPECT_EQ(view.entries[0].name, "rocket\xF0\x9F\x9A\x80-\xC3\xBC-#U0041-\n.txt");
    EXPECT_EQ(view.entries[0].local_name, view.entries[0].name);
    std::string listed = memo(dir, {"a.zip"}).out;
    listed = windows_programs() ? plain_line_ends(listed) : listed;
    EXPECT_EQ(listed.substr(0, listed.find('\n') + 1),
              "@ " + std::string(windows_programs() ? "rocket#U+01f680-\xFC" : "rocket\xF0\x9F\x9A\x80-\xC3\xBC") +
                  "-#U0023U0041-#U000a.txt\n");
}

// A new name that is not plain ASCII on an entry of code page 437 is written in UTF-8 under
// the UTF-8 flag, with the entry's comment in UTF-8 too, since the flag covers both: no
// character becomes "_", and every reader shows the name as typed. The other entries keep
// their code page 437 bytes.
TEST(MemoRename, NonAsciiNewNameOfAnUnflaggedEntryIsWrittenInUtf8WithItsComment)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    const raw_archive before = cp437_archive();
    raw_write(before, path);
    const std::string listed = memo(dir, {"a.zip"}).out;
    const std::string rest_line = "@ " + local_text("dir/");
    const std::size_t rest = listed.find("\n" + rest_line) + 1;
    const std::size_t rest_end = listed.find('\n', rest);
    const std::string euro = "\xE2\x82\xAC-euro.txt";
    const std::string cafe = "caf\xC3\xA9.txt";
    const std::string listing = listed.substr(rest, rest_end - rest) + "\n@=" + local_text(euro) +
                                "\n" + local_text("caf\xC3\xA9") + "\n@\n@ ascii.txt\n@=" + local_text(cafe) + "\n@\n";
    const run_result result = memo(dir, {"-w", "a.zip"}, listing);
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.err, "");

    const archive_view view = view_file(path);
    ASSERT_EQ(view.entries.size(), 4u);
    for (const std::size_t i : {1u, 2u}) {
        EXPECT_EQ(view.entries[i].flags & 0x0800, 0x0800) << i;
        EXPECT_EQ(view.entries[i].local_flags & 0x0800, 0x0800) << i;
    }
    EXPECT_EQ(view.entries[1].name, euro);
    EXPECT_EQ(view.entries[1].local_name, euro);
    EXPECT_EQ(view.entries[1].comment, "caf\xC3\xA9");
    EXPECT_EQ(view.entries[2].name, cafe);
    EXPECT_EQ(view.entries[0].name, before.entries[0].name);
    EXPECT_EQ(view.entries[0].comment, before.entries[0].comment);
    EXPECT_EQ(view.entries[0].flags & 0x0800, 0);

    const python_view seen = python_read(path);
    ASSERT_EQ(seen.entries.size(), 4u);
    EXPECT_EQ(seen.entries[1].name, euro);
    EXPECT_EQ(seen.entries[2].name, cafe);
    const std::vector<std::string> names = names_7zip(path);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], euro);
    EXPECT_EQ(names[2], cafe);
    expect_7zip_test_ok(path);
}

// ---- Refusals: status, message, and nothing changed or left behind --------------------------

struct failure_case {
    std::string label;
    std::vector<std::string> args;
    std::string listing;
    status_code status;
    std::string last_line;  // the last line of standard error, a pattern for matches()
    std::string also_line;  // another line that must be there, if any; a warning that names
                            // a line of the listing comes just before the last line
};

void PrintTo(const failure_case& c, std::ostream* out)
{
    *out << c.label;
}

// The warning that names the line of a fault in a listing.
std::string line(int number, const std::string& what)
{
    return "tolmemo warning: line " + std::to_string(number) + ": " + what;
}

const std::vector<failure_case>& failure_cases()
{
    const std::vector<std::string> plain = {"-w", "a.zip"};
    const std::string note = "tolmemo error: Invalid comment format (";
    static const std::vector<failure_case> cases = {
        {"not_a_name_line", plain, "this is not a name line\n", ZE_NOTE, note + "unexpected input)",
         line(1, "expected a name line \"@ name\"")},
        {"at_without_blank", plain, "@alpha.txt\n@\n", ZE_NOTE, note + "unexpected input)",
         line(1, "expected a name line \"@ name\"")},
        {"unknown_name", plain, "@ alpha.txt\n@\n@ delta.txt\n@\n", ZE_NOTE, note + "unknown entry name)",
         line(3, "no entry named \"delta.txt\"")},
        {"names_out_of_order", plain, "@ gamma.txt\n@\n@ alpha.txt\n@\n", ZE_NOTE, note + "unknown entry name)",
         line(3, "entries out of archive order")},
        {"same_name_twice", plain, "@ alpha.txt\n@\n@ alpha.txt\n@\n", ZE_NOTE, note + "unknown entry name)",
         line(3, "entries out of archive order")},
        // A renamed entry is still listed by the name it had.
        {"renamed_entry_by_its_old_name_again", plain, "@ alpha.txt\n@=first.txt\n@\n@ alpha.txt\n@\n", ZE_NOTE,
         note + "unknown entry name)", line(4, "entries out of archive order")},
        {"missing_end_line", plain, "@ alpha.txt\nnew alpha\n@ beta.txt\nnew beta\n@\n", ZE_NOTE,
         note + "unexpected input)", line(4, "expected a name line \"@ name\"")},
        {"comment_too_long", plain, "@ alpha.txt\n" + raw_repeated("x", 65536) + "\n@\n", ZE_NOTE,
         note + "comment too long)", line(1, "the comment of \"alpha.txt\" is longer than 65535 bytes")},
        {"comment_too_long_by_its_line_ends", plain,
         "@ alpha.txt\n@\n@ beta.txt\n" + raw_repeated("x", 40000) + "\n" + raw_repeated("y", 25534) + "\n@\n", ZE_NOTE,
         note + "comment too long)", line(3, "the comment of \"beta.txt\" is longer than 65535 bytes")},
        {"archive_comment_too_long", plain,
         "@ alpha.txt\n@\n@ (zip file comment below this line)\n" + raw_repeated("z", 70000) + "\n", ZE_NOTE,
         note + "comment too long)", line(3, "the zip file comment is longer than 65535 bytes")},
        // Names that readers refuse or cut short, also when a later entry is renamed soundly.
        {"rename_to_empty_name", plain, "@ alpha.txt\n@=\n@\n", ZE_NOTE, note + "empty entry name)",
         line(2, "the new name is empty")},
        {"rename_to_name_with_nul", plain,
         "@ alpha.txt\n@=ok.txt\n@\n@ beta.txt\n@=be" + std::string(1, '\0') + "ta.txt\n@\n", ZE_NOTE,
         note + "NUL byte in entry name)", line(5, "the new name holds a NUL byte")},
        // A new name that another entry has or gets would make two entries of one name.
        {"rename_to_another_entrys_name", plain, "@ alpha.txt\n@=beta.txt\n@\n", ZE_NOTE,
         note + "line 2: another entry is named \"beta.txt\")", line(2, "another entry is named \"beta.txt\"")},
        {"two_renames_to_one_name", plain, "@ alpha.txt\n@=new.txt\n@\n@ gamma.txt\n@=new.txt\n@\n", ZE_NOTE,
         note + "line 2: another entry is named \"new.txt\")", line(2, "another entry is named \"new.txt\"")},
        {"missing_archive", {"-w", "missing.zip"}, "", ZE_NAME, "tolmemo error: Missing or empty zip file (missing.zip)",
         ""},
        // A rename: an edit of comments alone needs no temporary archive.
        {"missing_temp_directory", {"-w", "-b", "no-such-dir", "a.zip"}, "@ alpha.txt\n@=renamed.txt\n@\n", ZE_TEMP,
         "tolmemo error: Temporary file failure (no-such-dir/########)", "tolmemo error: No such file or directory"},
    };
    return cases;
}

class MemoRefusal : public testing::TestWithParam<failure_case> {};

TEST_P(MemoRefusal, FailsWithStatusAndLeavesEverythingAsItWas)
{
    const failure_case& c = GetParam();
    scratch_dir dir;
    raw_write(three_entries(), dir.file("a.zip"));
    const auto before = tree_of(dir.path);

    const run_result result = memo(dir, c.args, c.listing);
    EXPECT_EQ(result.status, c.status) << describe(result);
    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(matches(lines.back(), c.last_line)) << result.err;
    if (c.also_line.rfind("tolmemo warning: line ", 0) == 0) {
        // The line of the fault is named just before the fatal line.
        ASSERT_GE(lines.size(), 2u) << result.err;
        EXPECT_EQ(lines[lines.size() - 2], c.also_line) << result.err;
    } else if (!c.also_line.empty()) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.also_line), lines.end()) << result.err;
    }
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(tree_of(dir.path), before);
}

INSTANTIATE_TEST_SUITE_P(Listings, MemoRefusal, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<failure_case>& info) { return info.param.label; });

// A listing far larger than the memory the run may take: its first fault ends the reading,
// which never holds the listing whole. The bulk is a hole of a sparse file, made at once.
struct huge_listing_case {
    std::string label;
    std::string start;     // the listing's first bytes; NUL bytes follow up to `size`
    std::uint64_t size;
    std::string fault;     // the warning that names the line
    std::string last_line;
};

void PrintTo(const huge_listing_case& c, std::ostream* out)
{
    *out << c.label;
}

class MemoHugeListing : public testing::TestWithParam<huge_listing_case> {};

TEST_P(MemoHugeListing, EndsAtItsFirstFaultWithinBoundedMemory)
{
    if (windows_programs() || address_sanitizer) {
        GTEST_SKIP() << "the address space limit is set for the programs of this system, without a sanitizer";
    }
    const huge_listing_case& c = GetParam();
    scratch_dir dir;
    raw_write(three_entries(), dir.file("a.zip"));
    const std::string listing = dir.file("listing.txt");
    raw_write_file(listing, c.start);
    fs::resize_file(listing, c.size);

    run_options options;
    options.directory = dir.path;
    const run_result result = run_program(
        "sh", {"-c", "exec prlimit --as=805306368 \"$0\" -w a.zip < listing.txt", tolmemo}, options);
    EXPECT_EQ(result.status, ZE_NOTE) << describe(result);
    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_GE(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[lines.size() - 2], c.fault);
    EXPECT_EQ(lines.back(), c.last_line);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.zip", "listing.txt"}));
    EXPECT_EQ(raw_read_file(dir.file("a.zip")), raw_bytes(three_entries()));
}

INSTANTIATE_TEST_SUITE_P(
    Listings, MemoHugeListing,
    testing::Values(huge_listing_case{"third_line_wrong", "@ alpha.txt\n@\nnot a name line\n", 1ull << 30,
                                      line(3, "expected a name line \"@ name\""),
                                      "tolmemo error: Invalid comment format (unexpected input)"},
                    huge_listing_case{"one_comment_of_512_mib", "@ beta.txt\n", 512ull << 20,
                                      line(1, "the comment of \"beta.txt\" is longer than 65535 bytes"),
                                      "tolmemo error: Invalid comment format (comment too long)"}),
    [](const testing::TestParamInfo<huge_listing_case>& info) { return info.param.label; });

TEST(MemoRefusal, SplitArchiveIsNotUpdatedInPlace)
{
    scratch_dir dir;
    raw_archive archive = three_entries();
    archive.split_at = {40};
    raw_write(archive, dir.file("a.zip"));
    const auto before = tree_of(dir.path);
    ASSERT_EQ(before.size(), 2u);

    const run_result result = memo(dir, {"-w", "a.zip"}, "@ alpha.txt\nnew\n@\n");
    EXPECT_EQ(result.status, ZE_PARMS) << describe(result);
    EXPECT_EQ(result.err, "tolmemo warning: cannot update a split archive (it can be listed; only an archive of "
                          "one file is rewritten)\n"
                          "tolmemo error: Invalid command arguments (a.zip)\n");
    EXPECT_EQ(tree_of(dir.path), before);
}

// Undoes `chattr +i` when the test ends, so that the scratch directory can be removed.
struct immutable_guard {
    std::string path;
    bool set = false;
    ~immutable_guard()
    {
        if (set) {
            run_program("chattr", {"-i", path});
        }
    }
};

// Root may write any file, so a read-only archive is shown either to an unprivileged user or
// as an immutable file. Wine run by root also writes a file whose read-only attribute is set,
// and it needs a prefix of the user's own, so the Windows build gets the immutable file. The
// listing is invalid: the refusal must come before it is read.
TEST(MemoRefusal, ReadOnlyArchiveFailsBeforeInputIsRead)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(three_entries(), path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string invalid = "not a listing\n";
    run_options options;
    options.directory = dir.path;
    options.input = invalid;

    run_result result;
    immutable_guard guard{path};
    if (geteuid() != 0) {
        result = run_program(tolmemo, {"-w", "a.zip"}, options);
    } else {
        if (!windows_programs()) {
            ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            result = run_program(
                "setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", tolmemo, "-w", "a.zip"}, options);
        }
        if (windows_programs() || result.status == 126 || result.status == 127 || !result.started) {
            // The unprivileged user cannot run the program here; an immutable file is read-only
            // even for root.
            guard.set = run_program("chattr", {"+i", path}).status == 0;
            if (!guard.set) {
                GTEST_SKIP() << "neither an unprivileged user nor chattr +i is available to make "
                                "an archive read-only for root";
            }
            result = run_program(tolmemo, {"-w", "a.zip"}, options);
        }
    }
    const auto before_bytes = raw_bytes(three_entries());
    EXPECT_EQ(result.status, ZE_CREAT) << describe(result);
    const std::vector<std::string> lines = lines_of(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_TRUE(lines[0] == "tolmemo error: Permission denied" || lines[0] == "tolmemo error: Operation not permitted")
        << lines[0];
    EXPECT_EQ(lines[1], "tolmemo error: Could not create output file (a.zip)");
    EXPECT_EQ(raw_read_file(path), before_bytes);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
}

// ---- Safety of the rewrite ------------------------------------------------------------------

class MemoMode : public testing::TestWithParam<mode_t> {};

TEST_P(MemoMode, PermissionsSurviveTheRewrite)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(three_entries(), path);
    ASSERT_EQ(chmod(path.c_str(), GetParam()), 0);

    const run_result result = memo(dir, {"-w", "a.zip"}, "@ alpha.txt\nchanged\n@\n");
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    if (windows_programs()) {
        // Windows has no permission bits: only the read-only state travels, and Wine makes a
        // file read-only by taking its write bits away.
        EXPECT_NE(info.st_mode & 0200, 0u);
    } else {
        EXPECT_EQ(info.st_mode & 07777, GetParam());
    }
    EXPECT_EQ(view_file(path).entries[0].comment, "changed");
}

INSTANTIATE_TEST_SUITE_P(Modes, MemoMode, testing::Values(0600, 0644, 0640),
                         [](const testing::TestParamInfo<mode_t>& info) {
                             char text[24];
                             std::snprintf(text, sizeof text, "mode_%04o", static_cast<unsigned>(info.param));
                             return std::string(text);
                         });

// An archive with a second link is rewritten in place, so that both names see the new archive.
TEST(MemoReplace, HardLinkedArchiveIsRewrittenThroughBothNames)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(three_entries(), path);
    ASSERT_EQ(link(path.c_str(), dir.file("other.zip").c_str()), 0);

    const run_result result = memo(dir, {"-w", "a.zip"}, "@ gamma.txt\nseen through both\n@\n");
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.zip", "other.zip"}));
    struct stat first {};
    struct stat second {};
    ASSERT_EQ(stat(path.c_str(), &first), 0);
    ASSERT_EQ(stat(dir.file("other.zip").c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(view_file(dir.file("other.zip")).entries[2].comment, "seen through both");
}

// The temporary names of the next seconds are taken by symbolic links, some to a file that
// must not change, some to a file that must not come into being.
class MemoTempLinks : public testing::TestWithParam<bool> {};

TEST_P(MemoTempLinks, LinksUnderTemporaryNamesAreNotFollowed)
{
    const bool use_temp_dir = GetParam();
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    raw_write(three_entries(), path);
    const std::string temp_dir = use_temp_dir ? dir.file("tmp") : dir.path;
    if (use_temp_dir) {
        fs::create_directory(temp_dir);
    }
    const std::string victim = dir.file("victim.txt");
    raw_write_file(victim, "precious contents");
    const std::string absent = dir.file("must-not-exist");
    std::map<std::string, std::string> links;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 5; ++t) {
        const std::string target = (t % 2 == 0) ? victim : absent;
        const std::string link = temp_dir + "/" + temp_name_at(t);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
        links[link] = target;
    }

    std::vector<std::string> args = {"-w", "a.zip"};
    if (use_temp_dir) {
        args.insert(args.begin() + 1, {"-b", "tmp"});
    }
    const run_result result = memo(dir, args, "@ beta.txt\nafter the links\n@\n");
    ASSERT_EQ(result.status, ZE_OK) << describe(result);
    EXPECT_EQ(result.err, "");

    EXPECT_EQ(raw_read_file(victim), "precious contents");
    EXPECT_FALSE(fs::exists(fs::symlink_status(absent)));
    for (const auto& [link, target] : links) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link;
        EXPECT_EQ(fs::read_symlink(link).string(), target);
    }
    EXPECT_EQ(view_file(path).entries[1].comment, "after the links");
    std::vector<std::string> link_names;
    for (const auto& [link, target] : links) {
        link_names.push_back(fs::path(link).filename().string());
    }
    std::vector<std::string> expected_here = {"a.zip", "victim.txt"};
    if (use_temp_dir) {
        expected_here.push_back("tmp");
        EXPECT_EQ(names_in(temp_dir), link_names);
    } else {
        expected_here.insert(expected_here.end(), link_names.begin(), link_names.end());
    }
    std::sort(expected_here.begin(), expected_here.end());
    EXPECT_EQ(names_in(dir.path), expected_here);
}

INSTANTIATE_TEST_SUITE_P(Directories, MemoTempLinks, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "temp_directory" : "working_directory");
                         });

// A file size limit makes the temporary archive fail part way; the signal it would raise is
// ignored so that the write itself reports the failure.
class MemoWriteFailure : public testing::TestWithParam<bool> {};

TEST_P(MemoWriteFailure, FailedTemporaryWriteLeavesArchiveAndNoTemporaryFile)
{
    const bool use_temp_dir = GetParam();
    scratch_dir dir;
    raw_archive archive = three_entries();
    archive.entries.push_back(raw_stored("large.bin", raw_repeated("0123456789abcdef", 65536)));
    raw_write(archive, dir.file("a.zip"));
    if (use_temp_dir) {
        fs::create_directory(dir.file("tmp"));
    }
    const auto before = tree_of(dir.path);

    std::vector<std::string> args = {"-c", "ulimit -f 256; trap '' XFSZ; exec \"$@\"", "sh"};
    const std::vector<std::string> command = program_command(tolmemo);
    args.insert(args.end(), command.begin(), command.end());
    args.push_back("-w");
    if (use_temp_dir) {
        args.insert(args.end(), {"-b", "tmp"});
    }
    args.push_back("a.zip");
    run_options options;
    options.directory = dir.path;
    options.input = "@ alpha.txt\nnew\n@\n";
    const run_result result = run_program("/bin/sh", args, options);

    EXPECT_TRUE(result.status == ZE_WRITE || result.status == ZE_TEMP) << describe(result);
    const std::vector<std::string> lines = lines_of(windows_programs() ? plain_line_ends(result.err) : result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(matches(lines.back(), "tolmemo error: Output file write failure (*)") ||
                matches(lines.back(), "tolmemo error: Temporary file failure (*)"))
        << result.err;
    // Under Wine a write beyond the file size limit fails as an invalid argument.
    const std::string system_line =
        windows_programs() ? "tolmemo error: Invalid argument" : "tolmemo error: File too large";
    EXPECT_NE(std::find(lines.begin(), lines.end(), system_line), lines.end()) << result.err;
    EXPECT_EQ(tree_of(dir.path), before);
}

INSTANTIATE_TEST_SUITE_P(Directories, MemoWriteFailure, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "temp_directory" : "working_directory");
                         });

// The size of the one temporary archive in `directory`, or -1 while there is none.
long long temp_file_size(const std::string& directory)
{
    for (const auto& item : fs::directory_iterator(directory)) {
        if (is_temp_name(item.path().filename().string())) {
            std::error_code error;
            const auto size = fs::file_size(item.path(), error);
            return error ? -1 : static_cast<long long>(size);
        }
    }
    return -1;
}

TEST(MemoInterrupt, InterruptDuringTheCopyRemovesTemporaryArchive)
{
    scratch_dir dir;
    const std::string path = dir.file("a.zip");
    python_make(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    with z.open('big.bin', 'w') as f:
        chunk = bytes(range(256)) * 4096
        for _ in range(128):
            f.write(chunk)
)",
                path);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::string head = raw_read_file(path).substr(0, 4096);

    // A rename, which the whole copy makes.
    scratch_dir input;
    raw_write_file(input.file("listing.txt"), "@ big.bin\n@=renamed.bin\n@\n");
    started_program child = launch_program(tolmemo, {"-w", "a.zip"}, dir.path, input.file("listing.txt"));
    // A temporary archive with bytes in it means the copy has begun.
    const bool copying = wait_until([&] { return temp_file_size(dir.path) > 0; }, 20000);
    if (copying) {
        kill(child.pid, SIGINT);
    }
    const run_result result = finish_program(child);
    ASSERT_TRUE(copying) << "the copy was never seen running; " << describe(result);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, ZE_ABORT) << describe(result);
    EXPECT_EQ(result.err, "tolmemo error: Interrupted (aborting)\n");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(raw_read_file(path).substr(0, 4096), head);
}

}  // namespace
