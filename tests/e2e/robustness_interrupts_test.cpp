// Interrupts at many points of each program's run: SIGINT, SIGTERM and SIGHUP while the
// work goes on (when the temporary archive or the outputs have reached given sizes, or
// after given times) and while a program waits at a prompt (the missing-split dialogue,
// tolcut's disk prompt, the password prompt), and there the other signals that end a
// process by default too. An interrupted run ends with ZE_ABORT and the line "<program>
// error: Interrupted (aborting)", the archive as it was, no temporary file and no output
// left, and the terminal in the mode it had. A write into a pipe without a reader or beyond
// the file-size limit ends the run with the write error, leaving as little.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <termios.h>

#include "core/run/status.h"
#include "tests/support/process_control.h"
#include "tests/support/pty_session.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

using steady = std::chrono::steady_clock;

const int signals[] = {SIGINT, SIGTERM, SIGHUP};

// The other signals that end a process unless it handles them: from other processes, timers
// and limits, and SIGBUS, which a fault raises too.
const int other_signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGBUS};

std::string signal_name(int signal)
{
    static const std::map<int, std::string> names = {
        {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
        {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGBUS, "SIGBUS"},
    };
    return names.at(signal);
}

std::string interrupted(const std::string& tool)
{
    return tool + " error: Interrupted (aborting)";
}

// Polls `ready` until it holds, then sends `signal`. False when the child ended first.
bool signal_when(pid_t pid, int signal, const std::function<bool()>& ready, int timeout_ms = 20000)
{
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
        if (has_ended(pid) || steady::now() > deadline) {
            return false;
        }
    }
    if (has_ended(pid)) {
        return false;
    }
    kill(pid, signal);
    return true;
}

// Watches the size of the temporary archive in a folder: 0 while there is none. Once its
// name is known only its size is asked for, so that the watch keeps up with the program.
struct temp_watch {
    std::string directory;
    std::string path;

    std::uintmax_t size()
    {
        std::error_code error;
        if (path.empty()) {
            for (const auto& item : fs::directory_iterator(directory, error)) {
                if (is_temp_name(item.path().filename().string())) {
                    path = item.path().string();
                }
            }
            if (path.empty()) {
                return 0;
            }
        }
        const auto size = fs::file_size(path, error);
        return error ? 0 : size;
    }
};

// Counts the points at which a signal came while the program still ran.
struct point_count {
    std::size_t tried = 0;
    std::size_t hit = 0;
};

// ---- During the work ----------------------------------------------------------------------

constexpr std::size_t work_entries = 1200;

// 1,200 entries, about 6 MB: long enough that sizes of the temporary archive can be waited
// for, in the sanitizer build too.
const std::string& work_archive()
{
    static const std::string bytes = large_archive_bytes(work_entries, 6000000);
    return bytes;
}

// For tolmemo -w, which copies in large blocks and is done with 6 MB in a few
// milliseconds: 24 MB, so that a loaded machine still sees most sizes while it copies.
const std::string& rewrite_archive()
{
    static const std::string bytes = large_archive_bytes(1200, 24000000);
    return bytes;
}

constexpr const char* listing = "@ dir0/file0.bin\nchanged by the test\n@\n";

// The archive after tolmemo -w ran on it without a signal.
std::string rewrite_reference()
{
    return rewritten_archive(rewrite_archive(), listing);
}

class interrupt_during_work : public testing::TestWithParam<int> {};

// The signal comes when the temporary archive has reached 1/9, 2/9 ... 8/9 of its size.
TEST_P(interrupt_during_work, tolmemo_rewrite_at_temporary_archive_sizes)
{
    const int signal = GetParam();
    static const std::string reference = rewrite_reference();
    point_count points;
    for (int ninth = 1; ninth <= 8; ++ninth) {
        scratch_dir input;
        raw_write_file(input.file("listing.txt"), listing);
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), rewrite_archive());
        const std::uintmax_t size = reference.size() * static_cast<std::size_t>(ninth) / 9;
        started_program child = launch_program(tolmemo, {"-w", "a.zip"}, dir.path, input.file("listing.txt"));
        temp_watch temp{dir.path, ""};
        signal_when(child.pid, signal, [&] { return temp.size() >= size; });
        const run_result result = finish_program(child);
        const std::string where = signal_name(signal) + " at " + std::to_string(size) + " bytes: " + describe(result);
        ++points.tried;
        ASSERT_EQ(result.signal, 0) << where;
        EXPECT_FALSE(sanitizer_report(result.err)) << where;
        const std::string now = read_whole(dir.file("a.zip"));
        if (result.status == ZE_OK) {
            // The copy was done before the signal could come.
            EXPECT_TRUE(now == reference) << where << ": not the new archive";
        } else {
            ++points.hit;
            EXPECT_EQ(result.status, ZE_ABORT) << where;
            EXPECT_EQ(result.err, interrupted("tolmemo") + "\n") << where;
            // A signal in the instant after the new archive took its place finds it there.
            EXPECT_TRUE(now == rewrite_archive() || now == reference) << where;
        }
        EXPECT_EQ(tree_of(dir.path).size(), 1u) << where << ": a temporary archive was left";
    }
    RecordProperty("points_hit", static_cast<int>(points.hit));
    EXPECT_GE(points.hit, 4u) << "most sizes must be reached while the copy runs";
}

// tolseal on a terminal: the password typed, then the signal when the temporary archive
// has reached a given size. The terminal keeps its mode. The archive grows steadily only
// when one entry follows the other (workers write their entries at their places at once),
// so this runs the test build of tolseal on one thread.
TEST_P(interrupt_during_work, tolseal_at_temporary_archive_sizes)
{
    const int signal = GetParam();
    setenv("TOLSEAL_THREADS", "1", 1);
    point_count points;
    for (int ninth = 1; ninth <= 8; ++ninth) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), work_archive());
        const std::uintmax_t size = work_archive().size() * static_cast<std::size_t>(ninth) / 9;
        pty_session session(tolseal_threads, {"a.zip"}, dir.path);
        const struct termios before = session.initial;
        ASSERT_TRUE(session.answer("password: ", "pw\r") && session.answer("password: ", "pw\r")) << session.text();
        // The terminal is read while waiting, so that the progress lines never block.
        temp_watch temp{dir.path, ""};
        signal_when(session.pid, signal, [&] {
            session.wait_for("\x01", 1);  // reads the progress lines, so that they never block
            return temp.size() >= size;
        });
        ASSERT_TRUE(session.finish()) << session.text();
        const struct termios after = session.mode();
        const std::string where = signal_name(signal) + " at " + std::to_string(size) + " bytes: status " +
                                  std::to_string(session.status) + "\n" + session.text().substr(0, 300);
        ++points.tried;
        ASSERT_EQ(session.signal, 0) << where;
        EXPECT_FALSE(sanitizer_report(session.text())) << where;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << where;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << where;
        if (session.status != ZE_OK) {
            EXPECT_EQ(session.status, ZE_ABORT) << where;
            EXPECT_EQ(last_error_line(session.text(), "tolseal"), interrupted("tolseal")) << where;
            if (read_whole(dir.file("a.zip")) == work_archive()) {
                ++points.hit;
            } else {
                // A signal in the instant after the new archive took its place finds it there:
                // every entry was encrypted and the archive lists.
                const std::size_t last = work_entries - 1;
                const std::string last_line = "encrypting: dir" + std::to_string(last % 7) + "/file" +
                                              std::to_string(last) + ".bin\n";
                EXPECT_NE(session.text().find(last_line), std::string::npos)
                    << where << ": the archive changed";
                run_options options;
                options.directory = dir.path;
                const run_result listed = run_program(tolmemo, {"a.zip"}, options);
                EXPECT_EQ(listed.status, ZE_OK) << where << ": " << describe(listed);
            }
        }
        EXPECT_EQ(tree_of(dir.path).size(), 1u) << where << ": a temporary archive was left";
    }
    unsetenv("TOLSEAL_THREADS");
    RecordProperty("points_hit", static_cast<int>(points.hit));
    EXPECT_GE(points.hit, 4u);
}

// tolcut writes one output archive after the other; the signal comes when output k exists.
// The 24 MB archive in pieces of 160,000 bytes, about 170 of them: long enough that a loaded
// machine still sees most outputs while it writes.
TEST_P(interrupt_during_work, tolcut_when_outputs_exist)
{
    const int signal = GetParam();
    point_count points;
    for (const int output : {1, 2, 5, 10, 20, 40, 80, 120}) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), rewrite_archive());
        fs::create_directory(dir.file("out"));
        char name[16];
        std::snprintf(name, sizeof name, "a%03d.zip", output);
        const std::string watched = dir.file("out/") + name;
        started_program child = launch_program(tolcut, {"-i", "-b", "out", "-n", "160000", "a.zip"}, dir.path);
        signal_when(child.pid, signal, [&] { return fs::exists(watched); });
        const run_result result = finish_program(child);
        const std::string where = signal_name(signal) + " at " + name + ": " + describe(result);
        ++points.tried;
        ASSERT_EQ(result.signal, 0) << where;
        EXPECT_FALSE(sanitizer_report(result.out + result.err)) << where;
        EXPECT_TRUE(read_whole(dir.file("a.zip")) == rewrite_archive()) << where << ": the archive changed";
        if (result.status == ZE_OK) {
            continue;
        }
        ++points.hit;
        EXPECT_EQ(result.status, ZE_ABORT) << where;
        EXPECT_EQ(last_error_line(result.out, "tolcut"), interrupted("tolcut")) << where;
        std::string left;
        for (const std::string& file : names_in(dir.file("out"))) {
            left += " " + file;
        }
        EXPECT_EQ(left, "") << where << ": outputs were left";
    }
    RecordProperty("points_hit", static_cast<int>(points.hit));
    EXPECT_GE(points.hit, 4u);
}

// tolmemo lists a large archive into a pipe that the test reads: the listing waits for the
// reader, so the signal comes when the test has taken 1/10, 2/10 ... 8/10 of it.
TEST_P(interrupt_during_work, tolmemo_listing_at_shares_of_its_output)
{
    const int signal = GetParam();
    static const std::string many = large_archive_bytes(20000, 20000);
    scratch_dir dir;
    raw_write_file(dir.file("a.zip"), many);
    run_options options;
    options.directory = dir.path;
    const run_result whole = run_program(tolmemo, {"a.zip"}, options);
    ASSERT_EQ(whole.status, ZE_OK) << describe(whole);
    point_count points;
    for (int tenth = 1; tenth <= 8; ++tenth) {
        started_program child = launch_program(tolmemo, {"a.zip"}, dir.path);
        const std::size_t share = whole.out.size() * static_cast<std::size_t>(tenth) / 10;
        std::string taken;
        char buffer[4096];
        while (taken.size() < share) {
            const ssize_t got = read(child.out_fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            taken.append(buffer, static_cast<std::size_t>(got));
        }
        if (!has_ended(child.pid)) {
            kill(child.pid, signal);
        }
        run_result result = finish_program(child);
        result.out = taken + result.out;
        const std::string where = signal_name(signal) + " after " + std::to_string(tenth) + "/10: " + describe(result);
        ++points.tried;
        ASSERT_EQ(result.signal, 0) << where;
        EXPECT_FALSE(sanitizer_report(result.err)) << where;
        if (result.status == ZE_OK) {
            EXPECT_TRUE(result.out == whole.out) << where << ": the listing differs";
        } else {
            ++points.hit;
            EXPECT_EQ(result.status, ZE_ABORT) << where;
            EXPECT_EQ(result.err, interrupted("tolmemo") + "\n") << where;
            EXPECT_EQ(whole.out.compare(0, result.out.size(), result.out), 0) << where << ": the listing so far";
        }
        EXPECT_TRUE(read_whole(dir.file("a.zip")) == many) << where << ": the archive changed";
    }
    RecordProperty("points_hit", static_cast<int>(points.hit));
    EXPECT_EQ(points.hit, points.tried) << "the listing waits for its reader, so every signal comes in time";
}

INSTANTIATE_TEST_SUITE_P(signals, interrupt_during_work, testing::ValuesIn(signals),
                         [](const testing::TestParamInfo<int>& info) { return signal_name(info.param); });

// ---- While the new archive is copied over the old one ---------------------------------

// An archive with a second link is overwritten in place, so that both names see the new
// archive. An interrupt during that copy finds the old archive already overwritten: the
// new archive, the only whole copy, stays under its temporary name and the warning names
// it. With the temporary folder on another device, the new archive is copied into a file
// beside the archive first: an interrupt during that copy leaves the archive as it was and
// removes both copies.
class interrupt_during_copy_over : public testing::TestWithParam<bool> {};

std::string first_bytes(const std::string& path)
{
    std::string bytes(64, '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return {};
    }
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

TEST_P(interrupt_during_copy_over, keeps_a_whole_archive)
{
    const bool other_device = GetParam();
    static const std::string big = large_archive_bytes(60, 24000000);
    point_count points;
    for (const int signal : signals) {
        scratch_dir dir;
        const std::string path = dir.file("a.zip");
        raw_write_file(path, big);
        std::vector<std::string> args = {"-w", "a.zip"};
        std::string temp_dir = dir.path;
        std::unique_ptr<scratch_dir> shm;
        if (other_device) {
            struct stat here {};
            struct stat there {};
            if (stat("/dev/shm", &there) != 0 || stat(dir.path.c_str(), &here) != 0 || here.st_dev == there.st_dev) {
                GTEST_SKIP() << "no second file system at /dev/shm";
            }
            setenv("TMPDIR", "/dev/shm", 1);
            shm = std::make_unique<scratch_dir>();
            unsetenv("TMPDIR");
            temp_dir = shm->path;
            args = {"-w", "-b", temp_dir, "a.zip"};
        } else {
            ASSERT_EQ(link(path.c_str(), dir.file("other.zip").c_str()), 0);
        }
        scratch_dir input;
        // The first entry's new name changes the archive's first bytes.
        raw_write_file(input.file("listing.txt"), "@ dir0/file0.bin\n@=dir0/FILE0.bin\nchanged by the test\n@\n");
        started_program child = launch_program(tolmemo, args, dir.path, input.file("listing.txt"));
        // The copy is under way: the old archive's first bytes are new (a second link), or
        // the copy beside it exists (another device).
        temp_watch copy{dir.path, ""};
        const bool sent = signal_when(child.pid, signal, [&] {
            return other_device ? copy.size() > 0 : first_bytes(path) != big.substr(0, 64);
        });
        const run_result result = finish_program(child);
        const std::string where = signal_name(signal) + ": " + describe(result);
        ++points.tried;
        ASSERT_EQ(result.signal, 0) << where;
        ASSERT_TRUE(sent || result.status == ZE_OK) << where;
        const std::vector<std::string> left = temp_files_in(temp_dir);
        // Whether the archive at `name` in the test's folder is the whole new one: the old
        // one with the new comment.
        const auto expect_new_archive = [&](const std::string& name) {
            run_options options;
            options.directory = dir.path;
            const run_result listed = run_program(tolmemo, {name}, options);
            EXPECT_EQ(listed.status, ZE_OK) << where << ": " << describe(listed);
            EXPECT_NE(listed.out.find("changed by the test"), std::string::npos) << where;
        };
        if (result.status == ZE_OK) {
            EXPECT_TRUE(left.empty()) << where;
            EXPECT_TRUE(temp_files_in(dir.path).empty()) << where;
            continue;
        }
        EXPECT_EQ(result.status, ZE_ABORT) << where;
        if (other_device) {
            if (read_whole(path) != big) {
                // The signal came late, once the copy had taken the archive's name.
                EXPECT_EQ(result.err, interrupted("tolmemo") + "\n") << where;
                expect_new_archive("a.zip");
                continue;
            }
            ++points.hit;
            EXPECT_EQ(result.err, interrupted("tolmemo") + "\n") << where;
            EXPECT_TRUE(left.empty()) << where << ": the temporary archive was left";
            EXPECT_TRUE(temp_files_in(dir.path).empty()) << where << ": the copy was left";
            continue;
        }
        if (left.empty()) {
            // The signal came late, once the copy was over and the temporary archive gone
            // (the test may be held up on a loaded machine): the new archive is in place.
            EXPECT_EQ(result.err, interrupted("tolmemo") + "\n") << where;
            expect_new_archive("a.zip");
            continue;
        }
        ++points.hit;
        ASSERT_EQ(left.size(), 1u) << where << ": the new archive must stay";
        EXPECT_EQ(result.err, "tolmemo warning: new zip file left as: " + left[0] + "\n" + interrupted("tolmemo") + "\n")
            << where;
        fs::copy_file(temp_dir + "/" + left[0], dir.file("kept.zip"));
        expect_new_archive("kept.zip");
    }
    RecordProperty("points_hit", static_cast<int>(points.hit));
    EXPECT_GE(points.hit, 1u) << "the copy must be caught at least once";
}

INSTANTIATE_TEST_SUITE_P(replace, interrupt_during_copy_over, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "temporary_folder_on_another_device"
                                                           : "hard_linked_archive");
                         });

// ---- While a program waits at a prompt ------------------------------------------------------

const std::string missing_split_prompt = "(try reading this split again): ";

// The archive of a prompt case: one file; split with the file missing where the central
// directory starts; split in three with the middle file missing, which holds nothing but the
// rest of an entry's data, so that only the copy meets the gap.
enum { whole, directory_missing, data_missing };

struct prompt_case {
    std::string name;
    std::string tool;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> answers;  // prompt, keys typed at it
    std::string waits_at;                                     // the prompt the signal comes at
    bool key_mode = false;                                    // the prompt reads keys
    int layout = whole;                                       // which files of the archive there are
};

struct prompt_point {
    prompt_case prompt;
    int signal;
};

std::ostream& operator<<(std::ostream& stream, const prompt_point& p)
{
    return stream << p.prompt.name << " " << signal_name(p.signal);
}

std::vector<prompt_case> prompt_cases()
{
    const std::string missing = missing_split_prompt;
    const std::string enter = "Enter password: ";
    const std::string verify = "Verify password: ";
    return {
        {"tolmemo_at_the_missing_split_dialogue", "tolmemo", {"a.zip"}, {}, missing, false, directory_missing},
        {"tolcut_at_the_missing_split_dialogue", "tolcut", {"a.zip"}, {}, missing, false, directory_missing},
        {"tolcut_at_the_dialogue_after_a_wrong_path", "tolcut", {"a.zip"}, {{missing, "c\n"}, {": ", "nowhere/\n"}},
         missing, false, directory_missing},
        {"tolcut_at_the_dialogue_while_copying", "tolcut", {"a.zip"}, {}, missing, false, data_missing},
        {"tolseal_at_the_missing_split_dialogue", "tolseal", {"-O", "new.zip", "a.zip"}, {}, missing, false,
         directory_missing},
        {"tolseal_at_the_dialogue_while_encrypting", "tolseal", {"-O", "new.zip", "a.zip"},
         {{enter, "pw\r"}, {verify, "pw\r"}}, missing, false, data_missing},
        {"tolcut_at_the_first_disk_prompt", "tolcut", {"-p", "-i", "-n", "400", "a.zip"}, {},
         "Insert disk #1 of 3 and hit return: "},
        {"tolcut_at_the_third_disk_prompt", "tolcut", {"-p", "-i", "-n", "400", "a.zip"},
         {{"Insert disk #1 of 3 and hit return: ", "\n"}, {"Insert disk #2 of 3 and hit return: ", "\n"}},
         "Insert disk #3 of 3 and hit return: "},
        {"tolseal_at_the_first_password_prompt", "tolseal", {"a.zip"}, {}, enter, true},
        {"tolseal_with_half_a_password_typed", "tolseal", {"a.zip"}, {{enter, "hal"}}, "", true},
        {"tolseal_at_the_verify_prompt", "tolseal", {"a.zip"}, {{enter, "pw\r"}}, verify, true},
        {"tolseal_decrypting_at_the_prompt", "tolseal", {"-d", "a.zip"}, {}, enter, true},
    };
}

std::vector<prompt_point> prompt_points()
{
    std::vector<prompt_point> points;
    for (const prompt_case& c : prompt_cases()) {
        for (const int signal : signals) {
            points.push_back({c, signal});
        }
    }
    return points;
}

// The other signals at the prompts where a temporary archive or output archives exist, and
// at tolmemo's, which shares the same handling.
std::vector<prompt_point> other_signal_points()
{
    const std::vector<std::string> chosen = {"tolseal_at_the_first_password_prompt",
                                             "tolseal_at_the_dialogue_while_encrypting",
                                             "tolcut_at_the_third_disk_prompt", "tolmemo_at_the_missing_split_dialogue"};
    std::vector<prompt_point> points;
    for (const prompt_case& c : prompt_cases()) {
        if (std::find(chosen.begin(), chosen.end(), c.name) == chosen.end()) {
            continue;
        }
        for (const int signal : other_signals) {
            points.push_back({c, signal});
        }
    }
    return points;
}

// Three entries of 300 bytes: three output archives of at most 400 bytes.
file_tree prompt_files(const prompt_case& c)
{
    raw_archive archive;
    for (const char* name : {"a", "b", "c"}) {
        raw_entry entry = raw_stored(name, std::string(224, name[0]));
        entry.flags = c.name.find("decrypting") != std::string::npos ? 1 : 0;
        archive.entries.push_back(entry);
    }
    const raw_layout sound = raw_build(archive);
    if (c.layout == directory_missing) {
        archive.split_at = {sound.central_offsets[1] + 10};
        return {{"a.zip", raw_build(archive).files[1]}};
    }
    if (c.layout == data_missing) {
        archive.split_at = {sound.local_offsets[1] + 100, sound.local_offsets[2]};
        const raw_layout layout = raw_build(archive);
        return {{"a.z01", layout.files[0]}, {"a.zip", layout.files[2]}};
    }
    return {{"a.zip", raw_bytes(archive)}};
}

class interrupt_at_prompt : public testing::TestWithParam<prompt_point> {};

TEST_P(interrupt_at_prompt, ends_with_status_9_and_leaves_nothing)
{
    const prompt_case& c = GetParam().prompt;
    const int signal = GetParam().signal;
    if (windows_programs() && signal != SIGINT) {
        GTEST_SKIP() << "the Windows console has no such signal";
    }
    scratch_dir dir;
    plant_tree(dir.path, prompt_files(c));
    const file_tree before = tree_of(dir.path);
    const std::string program = c.tool == "tolmemo" ? tolmemo : c.tool == "tolcut" ? tolcut : tolseal;

    pty_session session(program, c.args, dir.path);
    const struct termios before_mode = session.initial;
    for (const auto& [prompt, keys] : c.answers) {
        ASSERT_TRUE(session.wait_for(prompt)) << session.text();
        // Keys typed at a password prompt before key mode would be echoed, Enter as a line feed.
        if (prompt.find("password: ") != std::string::npos) {
            ASSERT_TRUE(session.wait_for_key_mode()) << session.text();
        }
        session.type(keys);
    }
    if (!c.waits_at.empty()) {
        ASSERT_TRUE(session.wait_for(c.waits_at)) << session.text();
    }
    if (c.key_mode) {
        ASSERT_TRUE(session.wait_for_key_mode()) << session.text();
    } else {
        // The program waits for a line once the prompt is out; give it the moment to get there.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(session.pid, signal);
    ASSERT_TRUE(session.finish()) << session.text();

    const std::string where = c.name + " " + signal_name(signal) + ": status " + std::to_string(session.status) +
                              "\n" + session.text();
    EXPECT_EQ(session.signal, 0) << where;
    EXPECT_EQ(session.status, ZE_ABORT) << where;
    EXPECT_EQ(last_error_line(session.text(), c.tool), interrupted(c.tool)) << where;
    EXPECT_FALSE(sanitizer_report(session.text())) << where;
    const struct termios after_mode = session.mode();
    EXPECT_EQ(after_mode.c_lflag, before_mode.c_lflag) << where << "the terminal's mode";
    EXPECT_EQ(after_mode.c_iflag, before_mode.c_iflag) << where << "the terminal's mode";
    EXPECT_EQ(tree_of(dir.path), before) << where;
}

INSTANTIATE_TEST_SUITE_P(prompts, interrupt_at_prompt, testing::ValuesIn(prompt_points()),
                         [](const testing::TestParamInfo<prompt_point>& info) {
                             return info.param.prompt.name + "_" + signal_name(info.param.signal);
                         });

INSTANTIATE_TEST_SUITE_P(other_signals, interrupt_at_prompt, testing::ValuesIn(other_signal_points()),
                         [](const testing::TestParamInfo<prompt_point>& info) {
                             return info.param.prompt.name + "_" + signal_name(info.param.signal);
                         });

// ---- Names that another file took meanwhile ---------------------------------------------------

// While a program waits at a prompt, other files take the names of files it made: the user
// swaps disks at tolcut's disk prompt (the first disk's index and archive are gone, a file
// of the new disk has each name), or replaces the temporary archive. The run then ends by
// an interrupt there, or by "q" at the missing-split dialogue that comes next: the
// clean-up leaves those files as they are and names each in a warning, and still removes
// what is the run's own.
struct taken_name_case {
    std::string name;
    std::string tool;
    std::vector<std::string> args;
    int layout;
    std::vector<std::pair<std::string, std::string>> answers;  // prompt, keys typed at it
    std::string takes_at;                                     // the prompt at which names are taken
    std::vector<std::string> taken;                           // "" for the temporary archive
    bool quits;                                               // else the interrupt at that prompt
};

std::ostream& operator<<(std::ostream& stream, const taken_name_case& c)
{
    return stream << c.name;
}

// Enter is typed as a carriage return, as the key sends it: the terminal hands a line
// reader a line feed, and the Windows console takes it as the end of the line.
std::vector<taken_name_case> taken_name_cases()
{
    const std::vector<std::string> cut_args = {"-p", "-i", "-n", "400", "a.zip"};
    const std::vector<std::pair<std::string, std::string>> first_disk = {
        {"Insert disk #1 of 3 and hit return: ", "\r"}};
    const std::string second_disk = "Insert disk #2 of 3 and hit return: ";
    const std::vector<std::string> seal_args = {"-O", "new.zip", "a.zip"};
    const std::vector<std::pair<std::string, std::string>> passwords = {{"Enter password: ", "pw\r"},
                                                                        {"Verify password: ", "pw\r"}};
    return {
        {"tolcut_disks_swapped_then_interrupted", "tolcut", cut_args, whole, first_disk, second_disk,
         {"tolcut.idx", "a1.zip"}, false},
        {"tolcut_disks_swapped_then_quit", "tolcut", cut_args, data_missing, first_disk, second_disk,
         {"tolcut.idx", "a1.zip"}, true},
        {"tolseal_temporary_archive_replaced_then_interrupted", "tolseal", seal_args, data_missing, passwords,
         missing_split_prompt, {""}, false},
        {"tolseal_temporary_archive_replaced_then_quit", "tolseal", seal_args, data_missing, passwords,
         missing_split_prompt, {""}, true},
    };
}

class taken_name : public testing::TestWithParam<taken_name_case> {};

TEST_P(taken_name, is_left_with_a_warning)
{
    const taken_name_case& c = GetParam();
    scratch_dir dir;
    prompt_case files;
    files.layout = c.layout;
    plant_tree(dir.path, prompt_files(files));
    file_tree expected = tree_of(dir.path);
    const std::string program = c.tool == "tolcut" ? tolcut : tolseal;

    pty_session session(program, c.args, dir.path);
    // Keys typed before the program reads them would be turned into a line feed and echoed:
    // a password prompt, and every prompt of the Windows console, read keys.
    const auto ready_for_keys = [&](const std::string& prompt) {
        return (prompt.find("password: ") == std::string::npos && !session.windows) || session.wait_for_key_mode();
    };
    for (const auto& [prompt, keys] : c.answers) {
        ASSERT_TRUE(session.wait_for(prompt) && ready_for_keys(prompt)) << session.text();
        session.type(keys);
    }
    ASSERT_TRUE(session.wait_for(c.takes_at)) << session.text();
    std::vector<std::string> names;
    for (const std::string& taken : c.taken) {
        std::string name = taken;
        if (name.empty()) {
            const std::vector<std::string> temps = temp_files_in(dir.path);
            ASSERT_EQ(temps.size(), 1u) << session.text();
            name = temps[0];
        }
        ASSERT_TRUE(fs::exists(dir.file(name))) << name << "\n" << session.text();
        // Another file under the name: another size, so that it differs from the run's own
        // even where the system gives it the same file number.
        const std::string other = "the user's own " + name + "\n";
        ASSERT_EQ(unlink(dir.file(name).c_str()), 0);
        raw_write_file(dir.file(name), other);
        expected[name] = other;
        names.push_back(name);
    }
    if (c.quits) {
        if (c.tool == "tolcut") {
            ASSERT_TRUE(ready_for_keys(c.takes_at)) << session.text();
            session.type("\r");
            ASSERT_TRUE(session.wait_for(missing_split_prompt)) << session.text();
        }
        ASSERT_TRUE(ready_for_keys(missing_split_prompt)) << session.text();
        session.type("q\r");
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(session.pid, SIGINT);
    }
    ASSERT_TRUE(session.finish()) << session.text();

    const std::string text = session.text();
    const std::string where = c.name + ": status " + std::to_string(session.status) + "\n" + text;
    EXPECT_EQ(session.signal, 0) << where;
    EXPECT_EQ(session.status, ZE_ABORT) << where;
    EXPECT_FALSE(sanitizer_report(text)) << where;
    for (const std::string& name : names) {
        EXPECT_NE(text.find(c.tool + " warning: " + name + " was not removed: another file now has its name\n"),
                  std::string::npos)
            << where;
    }
    EXPECT_EQ(tree_of(dir.path), expected) << where;
}

INSTANTIATE_TEST_SUITE_P(cases, taken_name, testing::ValuesIn(taken_name_cases()),
                         [](const testing::TestParamInfo<taken_name_case>& info) { return info.param.name; });

// ---- Writes that would have raised a signal ---------------------------------------------------

// The write end of a pipe whose read end is closed, as standard output is in
// `tolseal a.zip | head -1` once head has ended. It stays open across exec, so that a shell
// started meanwhile can put it in the place of standard output.
struct pipe_without_reader {
    int write_end = -1;

    pipe_without_reader()
    {
        int ends[2];
        if (pipe(ends) == 0) {
            close(ends[0]);
            write_end = ends[1];
        }
    }
    ~pipe_without_reader()
    {
        if (write_end >= 0) {
            close(write_end);
        }
    }
    pipe_without_reader(const pipe_without_reader&) = delete;
    pipe_without_reader& operator=(const pipe_without_reader&) = delete;
};

struct write_failure_case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    bool readerless_output;  // standard output on a pipe without a reader, else a file-size limit
    std::string threads;     // the worker count of tolseal's test build, else ""
};

std::ostream& operator<<(std::ostream& stream, const write_failure_case& c)
{
    return stream << c.name;
}

std::vector<write_failure_case> write_failure_cases()
{
    return {
        {"tolseal_announcing_an_entry", tolseal, {"a.zip"}, true, ""},
        {"tolseal_on_one_thread_announcing_an_entry", tolseal_threads, {"a.zip"}, true, "1"},
        {"tolcut_telling_what_it_made", tolcut, {"-n", "40000", "a.zip"}, true, ""},
        {"tolmemo_listing", tolmemo, {"a.zip"}, true, ""},
        {"tolseal_beyond_the_size_limit", tolseal, {"a.zip"}, false, ""},
        {"tolseal_on_one_thread_beyond_the_size_limit", tolseal_threads, {"a.zip"}, false, "1"},
        {"tolcut_beyond_the_size_limit", tolcut, {"-n", "40000", "a.zip"}, false, ""},
        {"tolmemo_rewrite_beyond_the_size_limit", tolmemo, {"-w", "a.zip"}, false, ""},
    };
}

class write_failure : public testing::TestWithParam<write_failure_case> {};

// tolseal runs on a terminal for its password; the others read a listing that renames an
// entry, so that tolmemo -w rewrites the whole archive.
TEST_P(write_failure, ends_with_the_write_error_and_leaves_nothing)
{
    const write_failure_case& c = GetParam();
    if (windows_programs()) {
        GTEST_SKIP() << "a shell puts the limit or the pipe in place, for programs of this system";
    }
    static const std::string bytes = large_archive_bytes(40, 400000);
    scratch_dir dir;
    raw_write_file(dir.file("a.zip"), bytes);
    pipe_without_reader output;
    ASSERT_GE(output.write_end, 0);
    // The limit, in blocks of 512 bytes, is smaller than any entry.
    const std::string script = c.readerless_output ? "exec \"$0\" \"$@\" >&" + std::to_string(output.write_end)
                                                   : "ulimit -f 16 && exec \"$0\" \"$@\"";
    std::vector<std::string> words = {c.program};
    words.insert(words.end(), c.args.begin(), c.args.end());
    int status = -1;
    int signal = 0;
    std::string text;
    if (c.program == tolseal || c.program == tolseal_threads) {
        if (!c.threads.empty()) {
            setenv("TOLSEAL_THREADS", c.threads.c_str(), 1);
        }
        std::vector<std::string> args = {"-c", script};
        args.insert(args.end(), words.begin(), words.end());
        pty_session session("/bin/sh", args, dir.path);
        unsetenv("TOLSEAL_THREADS");
        ASSERT_TRUE(session.answer("password: ", "pw\r") && session.answer("password: ", "pw\r")) << session.text();
        ASSERT_TRUE(session.finish()) << session.text();
        status = session.status;
        signal = session.signal;
        text = session.text();
    } else {
        const run_result result = run_shell(dir.path, script, words, "@ dir0/file0.bin\n@=renamed.bin\n@\n");
        status = result.status;
        signal = result.signal;
        text = result.out + result.err;
    }
    const std::string where = "status " + std::to_string(status) + ", signal " + std::to_string(signal) + ":\n" + text;
    EXPECT_EQ(signal, 0) << where;
    EXPECT_EQ(status, ZE_WRITE) << where;
    const std::string system_text = c.readerless_output ? "Broken pipe" : "File too large";
    EXPECT_NE(text.find(" error: " + system_text + "\n"), std::string::npos) << where;
    EXPECT_FALSE(sanitizer_report(text)) << where;
    EXPECT_TRUE(read_whole(dir.file("a.zip")) == bytes) << where << ": the archive changed";
    EXPECT_EQ(tree_of(dir.path).size(), 1u) << where << ": a temporary archive or an output was left";
}

INSTANTIATE_TEST_SUITE_P(signals, write_failure, testing::ValuesIn(write_failure_cases()),
                         [](const testing::TestParamInfo<write_failure_case>& info) { return info.param.name; });

}  // namespace
