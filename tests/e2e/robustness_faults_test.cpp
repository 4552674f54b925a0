// Faults around the programs: a write that fails part way at many points of each rewriting
// run, an input that may not be read, a temporary folder that is missing or may not be
// written, and a destination that is read-only. Each ends with the status and line the
// programs promise, the input as it was and nothing half made left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/run/status.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Runs the words with the file size limit set to `blocks` of 512 bytes; the signal that
// the limit raises is ignored, so that the write itself fails with "File too large".
const char* const limited = "ulimit -f \"$1\"; trap '' XFSZ; shift; exec \"$@\"";

// The words for /bin/sh -c that run `program` under a file size limit of `blocks`.
std::vector<std::string> under_limit(std::size_t blocks, const std::string& program,
                                     const std::vector<std::string>& args)
{
    std::vector<std::string> words = {"sh", std::to_string(blocks), program};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// `count` points spread over the blocks of a file of `bytes`, the first block and the
// last ones included.
std::vector<std::size_t> limit_points(std::size_t bytes, std::size_t count)
{
    const std::size_t blocks = (bytes + 511) / 512;
    std::vector<std::size_t> points = {0, 1};
    for (std::size_t i = 1; i <= count; ++i) {
        points.push_back(blocks * i / (count + 1));
    }
    for (std::size_t back = 3; back >= 1; --back) {
        points.push_back(blocks - back);
    }
    return points;
}

std::string archive_bytes()
{
    // Many entries, so that the central directory too spans several blocks.
    return large_archive_bytes(240, 300000);
}

bool is_write_failure(const std::string& line, const std::string& tool)
{
    const std::string temp_line = tool + " error: " + status_text(ZE_TEMP) + " (";
    return line == fatal_line(tool, ZE_WRITE, "write error on zip file") ||
           (line.compare(0, temp_line.size(), temp_line) == 0 && is_temp_name(line.substr(temp_line.size(), 8)) &&
            line.size() == temp_line.size() + 9);
}

// ---- A write that fails part way --------------------------------------------------------

// One run of a rewriting program under a file size limit, as the checks below want it.
struct limited_run {
    int status = -1;
    int signal = 0;
    bool ended_by_itself = true;  // on a terminal: it finished, and every answer found its prompt
    bool mode_restored = true;    // on a terminal: it ended in the mode it started in
    std::string text;             // its standard error, or what its terminal showed
    std::string where;            // the limit and the run, for failure messages
};

struct part_way_case {
    std::string name;
    std::string tool;
    std::size_t points;  // how many limits to try within the run, besides the ends
    std::function<limited_run(const std::string& directory, std::size_t blocks)> run;
};

std::ostream& operator<<(std::ostream& stream, const part_way_case& c)
{
    return stream << c.name;
}

std::string limit_where(std::size_t blocks, const std::string& run)
{
    return "limit of " + std::to_string(blocks) + " blocks: " + run;
}

std::vector<part_way_case> part_way_cases()
{
    return {
        {"tolmemo_rewrite", "tolmemo", 24,
         [](const std::string& directory, std::size_t blocks) {
             const run_result result = run_shell(directory, limited, under_limit(blocks, tolmemo, {"-w", "a.zip"}),
                                                 "@ dir0/file0.bin\nnew comment\n@\n");
             return limited_run{result.status, result.signal, true, true, result.err,
                                limit_where(blocks, describe(result))};
         }},
        {"tolseal", "tolseal", 16,
         [](const std::string& directory, std::size_t blocks) {
             std::vector<std::string> words = under_limit(blocks, tolseal, {"a.zip"});
             words.insert(words.begin(), {"-c", limited});
             const terminal_run run = run_on_terminal("/bin/sh", words, directory, {"pw\r", "pw\r"});
             return limited_run{run.status, run.signal, run.finished && run.prompted, run.mode_restored, run.text,
                                limit_where(blocks, describe(run))};
         }},
    };
}

class write_fails_part_way_rewrite : public testing::TestWithParam<part_way_case> {};

TEST_P(write_fails_part_way_rewrite, keeps_the_archive_at_every_point)
{
    const part_way_case& c = GetParam();
    const std::string bytes = archive_bytes();
    std::size_t failed = 0;
    for (const std::size_t blocks : limit_points(bytes.size(), c.points)) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), bytes);
        const limited_run run = c.run(dir.path, blocks);
        const std::string& where = run.where;
        ASSERT_TRUE(run.ended_by_itself && run.signal == 0) << where;
        EXPECT_TRUE(run.mode_restored) << where;
        EXPECT_FALSE(sanitizer_report(run.text)) << where;
        if (run.status == ZE_OK) {
            // The limit let the whole new archive through.
            EXPECT_GE(blocks * 512, fs::file_size(dir.file("a.zip"))) << where;
            continue;
        }
        ++failed;
        EXPECT_TRUE(run.status == ZE_WRITE || run.status == ZE_TEMP) << where;
        EXPECT_NE(run.text.find(c.tool + " error: File too large\n"), std::string::npos) << where;
        EXPECT_TRUE(is_write_failure(last_error_line(run.text, c.tool), c.tool)) << where;
        EXPECT_TRUE(read_whole(dir.file("a.zip")) == bytes) << where << ": the archive changed";
        EXPECT_EQ(tree_of(dir.path).size(), 1u) << where;
    }
    EXPECT_GE(failed, c.points) << "the points must lie within the run";
}

INSTANTIATE_TEST_SUITE_P(tools, write_fails_part_way_rewrite, testing::ValuesIn(part_way_cases()),
                         [](const testing::TestParamInfo<part_way_case>& info) { return info.param.name; });

// Each output archive holds one entry, and each is 1000 bytes larger than the one before,
// so that a rising limit fails the run in a later archive each time.
TEST(write_fails_part_way, tolcut_removes_every_archive_it_made)
{
    raw_archive archive;
    for (int k = 0; k < 20; ++k) {
        archive.entries.push_back(raw_stored("part" + std::to_string(k) + ".bin",
                                             std::string(20500 + 1000 * static_cast<std::size_t>(k),
                                                         static_cast<char>('a' + k))));
    }
    const std::string bytes = raw_bytes(archive);
    std::size_t failed = 0;
    for (std::size_t blocks = 1; blocks <= 82; blocks += 2) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), bytes);
        const run_result result =
            run_shell(dir.path, limited, under_limit(blocks, tolcut, {"-i", "-s", "-n", "40000", "a.zip"}));
        const std::string where = "limit of " + std::to_string(blocks) + " blocks: " + describe(result) + result.out;
        ASSERT_EQ(result.signal, 0) << where;
        EXPECT_FALSE(sanitizer_report(result.out + result.err)) << where;
        if (result.status == ZE_OK) {
            EXPECT_EQ(tree_of(dir.path).size(), 22u) << where;
            continue;
        }
        ++failed;
        EXPECT_EQ(result.status, ZE_WRITE) << where;
        EXPECT_EQ(result.err, "tolcut error: File too large\n") << where;
        // A write fails in the copy, or the close finds that the last buffered bytes did not
        // reach the file: the line names the file being written.
        const std::string line = last_error_line(result.out, "tolcut");
        const auto created = result.out.rfind("creating: ");
        ASSERT_NE(created, std::string::npos) << where;
        const std::string current = result.out.substr(created + 10, result.out.find('\n', created) - created - 10);
        EXPECT_TRUE(line == fatal_line("tolcut", ZE_WRITE, "write error on zip file") ||
                    line == fatal_line("tolcut", ZE_WRITE, current))
            << where;
        EXPECT_TRUE(read_whole(dir.file("a.zip")) == bytes) << where << ": the archive changed";
        EXPECT_EQ(tree_of(dir.path).size(), 1u) << where << "\nthe outputs made so far are removed";
    }
    EXPECT_GE(failed, 30u);
}

// ---- Files the user may not read or write -----------------------------------------------

constexpr uid_t nobody = 65534;

// Runs a program as an unprivileged user (root may read and write anything), with the
// directory and everything in it handed to that user first.
struct unprivileged {
    bool available = true;

    run_result run(const std::string& directory, const std::vector<std::string>& words, const std::string& input = {})
    {
        std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
        args.insert(args.end(), words.begin(), words.end());
        run_options options;
        options.directory = directory;
        options.input = input;
        if (geteuid() != 0) {
            return run_program(words[0], {words.begin() + 1, words.end()}, options);
        }
        const run_result result = run_program("setpriv", args, options);
        available = result.started && result.status != 126 && result.status != 127;
        return result;
    }
};

void give_to_nobody(const std::string& directory)
{
    if (geteuid() != 0) {
        return;
    }
    ASSERT_EQ(chown(directory.c_str(), nobody, nobody), 0);
    for (const auto& item : fs::recursive_directory_iterator(directory)) {
        ASSERT_EQ(lchown(item.path().c_str(), nobody, nobody), 0) << item.path();
    }
}

struct access_case {
    std::string name;
    std::vector<std::string> words;  // the program and its arguments
    status_code status;
    std::string system_text;         // the line before the fatal line; "" for none
    std::string context;             // "<temp>" stands for the temporary archive's name
};

std::ostream& operator<<(std::ostream& stream, const access_case& c)
{
    return stream << c.name;
}

// The fatal line of the run, which tolmemo prints on standard error and the others on
// standard output.
std::string fatal_line_of(const run_result& result, const std::string& tool)
{
    return last_error_line(tool == "tolmemo" ? result.err : result.out, tool);
}

bool context_matches(const std::string& line, const std::string& tool, int status, const std::string& context)
{
    const auto temp = context.find("<temp>");
    if (temp == std::string::npos) {
        return line == fatal_line(tool, status, context);
    }
    const std::string head = fatal_line(tool, status, context.substr(0, temp));
    const std::string prefix = head.substr(0, head.size() - 1);
    return line.size() == prefix.size() + 9 && line.compare(0, prefix.size(), prefix) == 0 &&
           is_temp_name(line.substr(prefix.size(), 8)) && line.back() == ')';
}

class access_fault : public testing::TestWithParam<access_case> {};

// The archive a.zip may not be read; "ro" is a folder that may not be written; "nodir"
// does not exist. The user owns a.zip in every other case.
TEST_P(access_fault, status_line_and_nothing_changed)
{
    const access_case& c = GetParam();
    scratch_dir dir;
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "some data")};
    raw_write(archive, dir.file("a.zip"));
    fs::create_directory(dir.file("ro"));
    give_to_nobody(dir.path);
    ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
    if (c.name.find("unreadable") != std::string::npos) {
        ASSERT_EQ(chmod(dir.file("a.zip").c_str(), 0), 0);
    }
    if (c.name.find("read_only") != std::string::npos) {
        ASSERT_EQ(chmod(dir.file("a.zip").c_str(), 0444), 0);
    }
    const file_tree before = tree_of(dir.path);

    std::vector<std::string> words = c.words;
    const std::string tool = words[0];
    words[0] = tool == "tolmemo" ? tolmemo : tool == "tolcut" ? tolcut : tolseal;
    unprivileged user;
    // A rename, so that tolmemo -w needs its temporary archive.
    const run_result result = user.run(dir.path, words, "@ a.txt\n@=b.txt\nnew\n@\n");
    if (!user.available) {
        GTEST_SKIP() << "an unprivileged user cannot run the programs here: " << describe(result);
    }
    const std::string where = describe(result) + result.out;
    EXPECT_EQ(result.signal, 0) << where;
    EXPECT_EQ(result.status, c.status) << where;
    EXPECT_TRUE(context_matches(fatal_line_of(result, tool), tool, c.status, c.context)) << where;
    if (!c.system_text.empty()) {
        EXPECT_NE(result.err.find(tool + " error: " + c.system_text + "\n"), std::string::npos) << where;
    }
    EXPECT_EQ(tree_of(dir.path), before) << where;
}

std::vector<access_case> access_cases()
{
    const std::string denied = "Permission denied";
    const std::string absent = "No such file or directory";
    return {
        // An in-place rewrite reads a missing archive as an empty one, and an archive it may
        // not read is missing to it.
        {"unreadable_archive_listed", {"tolmemo", "a.zip"}, ZE_OPEN, denied, "a.zip"},
        {"unreadable_archive_rewritten", {"tolmemo", "-w", "a.zip"}, ZE_NAME, "", "a.zip"},
        {"unreadable_archive_reported", {"tolcut", "-t", "a.zip"}, ZE_OPEN, denied, "a.zip"},
        {"unreadable_archive_cut", {"tolcut", "a.zip"}, ZE_OPEN, denied, "a.zip"},
        {"unreadable_archive_sealed", {"tolseal", "a.zip"}, ZE_NAME, "", "a.zip"},
        {"temp_folder_missing_rewrite", {"tolmemo", "-w", "-b", "nodir", "a.zip"}, ZE_TEMP, absent, "nodir/<temp>"},
        {"temp_folder_missing_seal", {"tolseal", "-b", "nodir", "a.zip"}, ZE_TEMP, absent, "nodir/<temp>"},
        {"temp_folder_not_writable_rewrite", {"tolmemo", "-w", "-b", "ro", "a.zip"}, ZE_TEMP, denied, "ro/<temp>"},
        {"temp_folder_not_writable_seal", {"tolseal", "-b", "ro", "a.zip"}, ZE_TEMP, denied, "ro/<temp>"},
        {"output_folder_missing_cut", {"tolcut", "-b", "nodir", "a.zip"}, ZE_CREAT, absent, "nodir/a1.zip"},
        {"output_folder_not_writable_cut", {"tolcut", "-i", "-b", "ro", "a.zip"}, ZE_CREAT, denied, "ro/tolcut.idx"},
        {"read_only_archive_rewritten", {"tolmemo", "-w", "a.zip"}, ZE_CREAT, denied, "a.zip"},
        {"read_only_archive_sealed", {"tolseal", "a.zip"}, ZE_CREAT, denied, "a.zip"},
    };
}

INSTANTIATE_TEST_SUITE_P(cases, access_fault, testing::ValuesIn(access_cases()),
                         [](const testing::TestParamInfo<access_case>& info) { return info.param.name; });

// tolseal may read the archive but not write where -O points: the new archive is complete,
// and since it cannot take its place it stays under its temporary name, which is named.
TEST(destination_fault, tolseal_leaves_the_new_archive_when_the_destination_is_read_only)
{
    if (geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "no setpriv to run as an unprivileged user";
    }
    scratch_dir dir;
    raw_archive archive;
    archive.entries = {raw_stored("a.txt", "some data")};
    raw_write(archive, dir.file("a.zip"));
    fs::create_directory(dir.file("ro"));
    raw_write_file(dir.file("ro/new.zip"), "old contents");
    give_to_nobody(dir.path);
    ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.file("ro/new.zip").c_str(), 0444), 0);
    const file_tree before = tree_of(dir.path);

    std::vector<std::string> words = {tolseal, "-O", "ro/new.zip", "a.zip"};
    std::string program = tolseal;
    if (geteuid() == 0) {
        words.insert(words.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        program = "/usr/bin/setpriv";
    } else {
        words.erase(words.begin());
    }
    const terminal_run run = run_on_terminal(program, words, dir.path, {"pw\r", "pw\r"});
    if (!run.prompted && run.status == 127) {
        GTEST_SKIP() << "an unprivileged user cannot run tolseal here: " << describe(run);
    }
    ASSERT_TRUE(run.finished && run.prompted) << describe(run);
    EXPECT_EQ(run.status, ZE_CREAT) << describe(run);
    EXPECT_EQ(last_error_line(run.text, "tolseal"),
              fatal_line("tolseal", ZE_CREAT, "was replacing the original zip file"));
    const std::vector<std::string> left = temp_files_in(dir.path);
    ASSERT_EQ(left.size(), 1u) << describe(run);
    EXPECT_NE(run.text.find("tolseal warning: new zip file left as: " + left[0] + "\n"), std::string::npos)
        << describe(run);
    file_tree after = tree_of(dir.path);
    fs::copy_file(dir.file(left[0]), dir.file("left.zip"));
    const run_result listed = run_program(tolmemo, {dir.file("left.zip")});
    fs::remove(dir.file("left.zip"));
    EXPECT_EQ(listed.status, ZE_OK) << "the new archive is whole: " << describe(listed);
    after.erase(left[0]);
    EXPECT_EQ(after, before);
}

}  // namespace
