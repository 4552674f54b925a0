// tolmemo -w writes only a new central directory when an edit changes comments alone and
// every byte before the directory stays: which archives it does that for, that the result
// is the whole rewrite's byte for byte, that the file keeps what it is (inode, links,
// permissions), and that an interrupt, a hard kill or a failing write at any step of the
// write in place leaves the old archive or the new one.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/run/status.h"
#include "tests/support/in_place_checks.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace {

raw_archive three_entries()
{
    raw_archive archive;
    archive.entries = {raw_stored("alpha.txt", std::string(3000, 'a'), "first"),
                       raw_stored("beta.txt", std::string(2000, 'b')),
                       raw_stored("gamma.txt", std::string(1000, 'c'), "third")};
    archive.comment = "the archive comment";
    return archive;
}

const std::string new_alpha_comment = "@ alpha.txt\nnew comment\n@\n";

struct in_place_case {
    std::string name;
    std::string bytes;
    std::string listing;
    bool in_place;
};

// The second entry's local header, after the first entry's header and data.
constexpr std::size_t beta_local_header = 30 + 9 + 3000;

// An encrypted entry with a data descriptor whose local header holds its CRC and sizes as
// well, as the copy writes it.
std::string sealed_with_descriptor()
{
    raw_archive sealed = three_entries();
    sealed.entries[0].flags = 0x0001;
    sealed.entries[0].data_descriptor = true;
    std::string bytes = raw_bytes(sealed);
    const raw_entry& entry = sealed.entries[0];
    raw_set32(bytes, 14, raw_crc32(entry.data));
    raw_set32(bytes, 18, static_cast<std::uint32_t>(entry.data.size()));
    raw_set32(bytes, 22, static_cast<std::uint32_t>(entry.data.size()));
    return bytes;
}

std::ostream& operator<<(std::ostream& stream, const in_place_case& c)
{
    return stream << c.name;
}

std::vector<in_place_case> in_place_cases()
{
    std::vector<in_place_case> cases;
    const std::string plain = raw_bytes(three_entries());
    cases.push_back({"stored_entries", plain, new_alpha_comment, true});
    cases.push_back({"archive_comment_only", plain,
                     "@ (zip file comment below this line)\nanother archive comment\n", true});
    cases.push_back({"unchanged_listing", plain, "", true});
    raw_archive stub = three_entries();
    stub.preamble = std::string(500, 'S');
    cases.push_back({"stub_before_the_first_entry", raw_bytes(stub), new_alpha_comment, true});
    cases.push_back({"encrypted_entry_with_its_descriptor", sealed_with_descriptor(), new_alpha_comment, true});
    raw_archive sealed = three_entries();
    sealed.entries[0].flags = 0x0001;
    sealed.entries[0].data_descriptor = true;
    cases.push_back({"encrypted_entry_whose_local_header_lacks_the_crc", raw_bytes(sealed), new_alpha_comment, false});
    raw_archive zip64 = three_entries();
    zip64.zip64 = true;
    cases.push_back({"zip64_end_records", raw_bytes(zip64), new_alpha_comment, true});
    raw_archive gap_before_directory = three_entries();
    gap_before_directory.before_central = std::string(700, 'G');
    cases.push_back({"bytes_before_the_directory", raw_bytes(gap_before_directory), new_alpha_comment, true});
    // Comments that make the directory larger than what follows the entries: the first
    // copy goes beyond the end with a gap before it.
    cases.push_back({"directory_grows_past_the_end", plain,
                     "@ alpha.txt\n" + std::string(20000, 'x') + "\n@\n" +
                         "@ beta.txt\n" + std::string(20000, 'y') + "\n@\n",
                     true});

    raw_archive descriptor = three_entries();
    descriptor.entries[1].data_descriptor = true;
    cases.push_back(
        {"plain_entry_with_a_descriptor_the_copy_drops", raw_bytes(descriptor), new_alpha_comment, false});
    raw_archive local_name = three_entries();
    local_name.entries[2].local_name = "other.txt";
    cases.push_back({"local_name_unlike_the_central_one", raw_bytes(local_name), new_alpha_comment, false});
    raw_archive gap = three_entries();
    gap.entries[0].after_data = std::string(10, 'g');
    cases.push_back({"bytes_between_two_entries", raw_bytes(gap), new_alpha_comment, false});
    cases.push_back({"a_rename", plain, "@ alpha.txt\n@=renamed.txt\nnew comment\n@\n", false});
    raw_archive local_extra = three_entries();
    local_extra.entries[1].version_needed = 10;
    local_extra.entries[1].local_extra = raw_extra_block(0xCAFE, "local");
    cases.push_back({"local_extra_field_kept_by_the_copy", raw_bytes(local_extra), new_alpha_comment, true});
    // Local fields unlike the central ones: warned about, and in place where the copy
    // writes the local value (version, flags), not where it writes the central one (CRC).
    std::string local_version = plain;
    raw_set16(local_version, beta_local_header + 4, 10);
    cases.push_back({"local_version_unlike_the_central_one", local_version, new_alpha_comment, true});
    std::string local_flags = plain;
    raw_set16(local_flags, beta_local_header + 6, 0x0002);
    cases.push_back({"local_flags_unlike_the_central_one", local_flags, new_alpha_comment, true});
    std::string local_crc = plain;
    raw_set32(local_crc, beta_local_header + 14, 0x12345678);
    cases.push_back({"local_crc_unlike_the_central_one", local_crc, new_alpha_comment, false});
    raw_archive local_path = three_entries();
    local_path.entries[1].local_extra = raw_utf8_path_block("beta.txt", "b\xC3\xA9ta.txt");
    cases.push_back({"utf8_path_block_in_the_local_header", raw_bytes(local_path), new_alpha_comment, true});
    return cases;
}

ino_t inode_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

class memo_in_place : public testing::TestWithParam<in_place_case> {};

// In place exactly where the copy would keep every byte before the directory; the file
// is then the same file (its inode), else the whole rewrite puts a new one in its place.
// Either way the result, the status and the messages are the whole rewrite's.
TEST_P(memo_in_place, where_the_copy_keeps_the_entries_and_as_the_copy_writes)
{
    const in_place_case& c = GetParam();
    scratch_dir dir;
    scratch_dir full;
    raw_write_file(dir.file("a.zip"), c.bytes);
    raw_write_file(full.file("a.zip"), c.bytes);
    const ino_t before = inode_of(dir.file("a.zip"));
    run_options options;
    options.input = c.listing;
    options.directory = dir.path;
    const run_result edited = run_program(tolmemo, {"-w", "a.zip"}, options);
    options.directory = full.path;
    const run_result whole = run_memo_steps({"-w", "a.zip"}, options, {{"TOLMEMO_FULL_REWRITE", "1"}});
    ASSERT_EQ(edited.status, ZE_OK) << describe(edited);
    EXPECT_EQ(inode_of(dir.file("a.zip")) == before, c.in_place);
    EXPECT_EQ(whole.status, ZE_OK) << describe(whole);
    EXPECT_EQ(edited.err, whole.err);
    EXPECT_TRUE(read_whole(dir.file("a.zip")) == read_whole(full.file("a.zip"))) << "not the whole rewrite's bytes";
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"});
    expect_in_place_as_full_rewrite({{"a.zip", c.bytes}}, c.name);
}

INSTANTIATE_TEST_SUITE_P(cases, memo_in_place, testing::ValuesIn(in_place_cases()),
                         [](const testing::TestParamInfo<in_place_case>& info) { return info.param.name; });

// The archive stays the file it was: its inode, its other names and its permissions.
TEST(memo_in_place_file, keeps_inode_links_and_permissions)
{
    scratch_dir dir;
    raw_write(three_entries(), dir.file("a.zip"));
    ASSERT_EQ(chmod(dir.file("a.zip").c_str(), 0640), 0);
    ASSERT_EQ(link(dir.file("a.zip").c_str(), dir.file("other-name.zip").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(dir.file("a.zip").c_str(), &before), 0);
    run_options options;
    options.directory = dir.path;
    options.input = new_alpha_comment;
    const run_result edited = run_program(tolmemo, {"-w", "a.zip"}, options);
    ASSERT_EQ(edited.status, ZE_OK) << describe(edited);
    struct stat after {};
    ASSERT_EQ(stat(dir.file("a.zip").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    options.input.clear();
    const run_result listed = run_program(tolmemo, {"other-name.zip"}, options);
    EXPECT_NE(listed.out.find("@ alpha.txt\nnew comment\n"), std::string::npos) << listed.out;
}

// ---- Faults at every step of the write in place ---------------------------------------------

// Edits whose write in place takes every step, with directories larger than the last 64 KiB
// of the file, where readers look for the end records.
struct step_case {
    std::string name;
    raw_archive archive;
    std::string listing;
    int old_until;  // the first step at which a hard kill leaves the new archive
};

std::ostream& operator<<(std::ostream& stream, const step_case& c)
{
    return stream << c.name;
}

// Entry comments that grow the directory past the old end: the copy of the new directory
// and the copy of the old one differ.
step_case growing_directory()
{
    return {"entry_comments_grow_the_directory", three_entries(),
            "@ alpha.txt\n" + std::string(40000, 'x') + "\n@\n@ beta.txt\n" + std::string(40000, 'y') + "\n@\n", 6};
}

// The archive comment alone: the copy of the new directory is the old directory.
step_case archive_comment_of_a_large_directory()
{
    raw_archive archive = three_entries();
    archive.entries[0].comment = std::string(40000, 'p');
    archive.entries[1].comment = std::string(40000, 'q');
    return {"archive_comment_of_a_large_directory", archive,
            "@ (zip file comment below this line)\nanother archive comment\n", 4};
}

std::vector<step_case> step_cases()
{
    return {growing_directory(), archive_comment_of_a_large_directory()};
}

constexpr int last_step = 11;

run_result stopped_at(const scratch_dir& dir, const step_case& c, int step, int signal)
{
    run_options options;
    options.directory = dir.path;
    options.input = c.listing;
    return run_memo_steps({"-w", "a.zip"}, options,
                          {{"TOLMEMO_STOP", std::to_string(step) + " " + std::to_string(signal)}});
}

class memo_in_place_interrupt : public testing::TestWithParam<int> {};

// Before the first end records of the new directory are written the archive is put back
// as it was; from then on the interrupt waits until the new archive is whole. Status 9
// either way.
TEST_P(memo_in_place_interrupt, leaves_the_old_archive_or_the_whole_new_one)
{
    if (windows_programs()) {
        // Until the console's events can be held there, an interrupt after the first end
        // records leaves the new archive with its first copy still at the end.
        GTEST_SKIP() << "the test build stops itself with POSIX signals";
    }
    const int signal = GetParam();
    for (const step_case& c : step_cases()) {
        const std::string old = raw_bytes(c.archive);
        const std::string reference = rewritten_archive(old, c.listing);
        for (int step = 1; step <= last_step; ++step) {
            scratch_dir dir;
            raw_write_file(dir.file("a.zip"), old);
            const run_result result = stopped_at(dir, c, step, signal);
            const std::string where = c.name + ", signal " + std::to_string(signal) + " at step " +
                                      std::to_string(step) + ": " + describe(result);
            expect_clean_end(result, where);
            EXPECT_EQ(result.status, ZE_ABORT) << where;
            EXPECT_EQ(result.err, "tolmemo error: Interrupted (aborting)\n") << where;
            const std::string now = read_whole(dir.file("a.zip"));
            EXPECT_TRUE(step < 3 ? now == old : now == reference) << where;
            EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"}) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(signals, memo_in_place_interrupt, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

// What other readers make of an archive: its entry comments and archive comment, or an error.
std::string read_by_zipfile(const std::string& path)
{
    const run_result read = run_python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    print([info.comment for info in archive.infolist()], archive.comment, archive.testzip())
)",
                                       {path});
    return read.status == 0 ? read.out : "failed: " + read.err;
}

// The entries and comments as 7-Zip lists them once its test passes, or its error.
std::string read_by_7zz(const std::string& path)
{
    const run_result tested = run_program("7zz", {"t", path});
    if (tested.status != 0) {
        return "failed: " + tested.out + tested.err;
    }
    const run_result listed = run_program("7zz", {"l", "-slt", path});
    std::string read;
    for (std::size_t at = 0; at < listed.out.size();) {
        const std::size_t end = std::min(listed.out.find('\n', at), listed.out.size());
        const std::string line = listed.out.substr(at, end - at);
        // The archive's own path, which differs from file to file, is not read.
        if ((line.rfind("Path = ", 0) == 0 && line != "Path = " + path) || line.rfind("Comment = ", 0) == 0 ||
            line.rfind("Warning", 0) == 0) {
            read += line + "\n";
        }
        at = end + 1;
    }
    return read;
}

class memo_in_place_kill : public testing::TestWithParam<step_case> {};

// A hard kill at any step leaves a file that every reader reads as the old archive or
// the new one: the old one until the copy's end records are the last in the file.
TEST_P(memo_in_place_kill, every_reader_reads_the_old_or_the_new_archive)
{
    if (windows_programs()) {
        GTEST_SKIP() << "the test build stops itself with POSIX signals";
    }
    const step_case& c = GetParam();
    scratch_dir old_dir;
    raw_write(c.archive, old_dir.file("a.zip"));
    scratch_dir new_dir;
    raw_write_file(new_dir.file("a.zip"), rewritten_archive(raw_bytes(c.archive), c.listing));
    struct reading {
        std::string zipfile;
        std::string tolmemo;
        std::string sevenzip;
        std::string bsdtar;
        bool operator==(const reading&) const = default;
    };
    const auto read_all = [](const std::string& path) {
        const run_result listed = run_program(tolmemo, {path});
        const run_result by_bsdtar = run_program("bsdtar", {"-tf", path});
        return reading{read_by_zipfile(path), listed.status == ZE_OK ? listed.out : "failed: " + describe(listed),
                       read_by_7zz(path), by_bsdtar.status == 0 ? by_bsdtar.out : "failed: " + describe(by_bsdtar)};
    };
    const reading old_read = read_all(old_dir.file("a.zip"));
    const reading new_read = read_all(new_dir.file("a.zip"));
    ASSERT_NE(old_read.zipfile, new_read.zipfile);
    ASSERT_NE(old_read.tolmemo, new_read.tolmemo);
    for (int step = 1; step <= last_step; ++step) {
        scratch_dir dir;
        raw_write(c.archive, dir.file("a.zip"));
        const run_result result = stopped_at(dir, c, step, SIGKILL);
        const std::string where = "killed at step " + std::to_string(step);
        ASSERT_EQ(result.signal, SIGKILL) << where << ": " << describe(result);
        const reading read = read_all(dir.file("a.zip"));
        const reading& expected = step < c.old_until ? old_read : new_read;
        EXPECT_EQ(read.zipfile, expected.zipfile) << where;
        EXPECT_EQ(read.tolmemo, expected.tolmemo) << where;
        EXPECT_EQ(read.sevenzip, expected.sevenzip) << where;
        EXPECT_EQ(read.bsdtar, expected.bsdtar) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, memo_in_place_kill, testing::ValuesIn(step_cases()),
                         [](const testing::TestParamInfo<step_case>& info) { return info.param.name; });

// A write that the file-size limit stops (the first copy grows the file) leaves the old
// archive byte for byte, with the status and line of a failed write.
TEST(memo_in_place_fault, write_beyond_the_size_limit_keeps_the_old_archive)
{
    const step_case c = growing_directory();
    const std::string old = raw_bytes(c.archive);
    for (const std::size_t blocks : {old.size() / 512, old.size() / 512 + 8, old.size() / 512 + 40}) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), old);
        const run_result result = run_shell(dir.path, "ulimit -f \"$1\"; trap '' XFSZ; shift; exec \"$@\"",
                                            {"sh", std::to_string(blocks), tolmemo, "-w", "a.zip"}, c.listing);
        const std::string where = "limit of " + std::to_string(blocks) + " blocks: " + describe(result);
        expect_clean_end(result, where);
        EXPECT_EQ(result.status, ZE_WRITE) << where;
        EXPECT_EQ(result.err, "tolmemo error: File too large\n" +
                                  fatal_line("tolmemo", 14, "write error on zip file") + "\n")
            << where;
        EXPECT_TRUE(read_whole(dir.file("a.zip")) == old) << where << ": the archive changed";
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.zip"}) << where;
    }
}

}  // namespace
