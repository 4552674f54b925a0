// Hard kills: SIGKILL, which no program can catch, at many points of tolmemo -w and tolseal.
// Whatever the point, the archive under its name is the old one or the complete new one,
// never missing and never partial. A temporary archive may be left behind after SIGKILL
// (nothing can remove it); it is never the only copy of anything.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <termios.h>

#include "core/run/status.h"
#include "tests/support/process_control.h"
#include "tests/support/pty_session.h"
#include "tests/support/robustness_checks.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

using steady = std::chrono::steady_clock;

// Polls `ready` until it holds, then kills the child. False when it ended first.
bool kill_when(pid_t pid, const std::function<bool()>& ready)
{
    const auto deadline = steady::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (has_ended(pid) || steady::now() > deadline) {
            return false;
        }
    }
    return kill(pid, SIGKILL) == 0;
}

std::uintmax_t temp_size(const std::string& directory)
{
    std::error_code error;
    for (const auto& item : fs::directory_iterator(directory, error)) {
        if (is_temp_name(item.path().filename().string())) {
            const auto size = fs::file_size(item.path(), error);
            return error ? 0 : size;
        }
    }
    return 0;
}

// 16 MB: long enough that most kill points come while the program works, on a loaded
// machine too.
const std::string& kill_archive()
{
    static const std::string bytes = large_archive_bytes(800, 16000000);
    return bytes;
}

// For tolmemo -w, which copies in large blocks and is done with 16 MB in a few
// milliseconds: 64 MB, so that the kill points still come while it copies when the
// machine is loaded.
const std::string& rewrite_kill_archive()
{
    static const std::string bytes = large_archive_bytes(800, 64000000);
    return bytes;
}

constexpr const char* listing = "@ dir1/file1.bin\nkilled or not\n@\n";

// The points: shares of the new archive's size that the temporary archive has reached,
// from its creation to the moment it is complete and only the rename is left.
struct kill_point {
    std::string name;
    double share;  // of the final size
};

std::vector<kill_point> kill_points()
{
    std::vector<kill_point> points;
    for (int part = 0; part <= 24; ++part) {
        points.push_back({"at_" + std::to_string(part) + "_of_24", part / 24.0});
    }
    return points;
}

// The counts of one test: how many kills came while the program ran, and what they left.
struct kill_tally {
    std::size_t killed = 0;
    std::size_t old_kept = 0;
    std::size_t new_in_place = 0;
};

TEST(hard_kill, tolmemo_rewrite_leaves_the_old_or_the_new_archive)
{
    // The new archive, as an uninterrupted run makes it.
    std::string reference;
    {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), rewrite_kill_archive());
        run_options options;
        options.directory = dir.path;
        options.input = listing;
        const run_result result = run_program(tolmemo, {"-w", "a.zip"}, options);
        ASSERT_EQ(result.status, ZE_OK) << describe(result);
        reference = read_whole(dir.file("a.zip"));
    }
    kill_tally tally;
    for (const kill_point& point : kill_points()) {
        scratch_dir input;
        raw_write_file(input.file("listing.txt"), listing);
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), rewrite_kill_archive());
        const auto size = static_cast<std::uintmax_t>(reference.size() * point.share);
        started_program child = launch_program(tolmemo, {"-w", "a.zip"}, dir.path, input.file("listing.txt"));
        kill_when(child.pid, [&] { return size == 0 || temp_size(dir.path) >= size; });
        const run_result result = finish_program(child);
        const std::string where = point.name + ": " + describe(result);
        ASSERT_TRUE(fs::exists(dir.file("a.zip"))) << where << ": the archive is missing";
        const std::string now = read_whole(dir.file("a.zip"));
        EXPECT_TRUE(now == rewrite_kill_archive() || now == reference) << where << ": the archive is partial";
        if (result.signal == SIGKILL) {
            ++tally.killed;
            (now == reference ? tally.new_in_place : tally.old_kept) += 1;
        } else {
            EXPECT_EQ(result.status, ZE_OK) << where;
            EXPECT_TRUE(now == reference) << where << ": not the new archive";
        }
        // Whatever was left under a temporary name is a part of the new archive, no more.
        for (const std::string& name : temp_files_in(dir.path)) {
            const std::string left = read_whole(dir.file(name));
            EXPECT_EQ(reference.compare(0, left.size(), left), 0) << where << ": " << name;
        }
    }
    RecordProperty("kills", static_cast<int>(tally.killed));
    EXPECT_GE(tally.killed, 20u) << "most kills must come while the program runs";
    EXPECT_GE(tally.old_kept, 16u);
}

// tolseal on a terminal, killed while it encrypts: the archive is the old one, or the new
// one, complete (it lists, and tolseal -d with the password gives the old entries back).
TEST(hard_kill, tolseal_leaves_the_old_or_the_new_archive)
{
    // The size of the encrypted archive, and the archive that decrypting it gives back.
    std::uintmax_t final_size = 0;
    std::string round_trip;
    {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), kill_archive());
        const terminal_run run = run_on_terminal(tolseal, {"a.zip"}, dir.path, {"pw\r", "pw\r"});
        ASSERT_EQ(run.status, ZE_OK) << describe(run);
        final_size = fs::file_size(dir.file("a.zip"));
        const terminal_run back = run_on_terminal(tolseal, {"-d", "a.zip"}, dir.path, {"pw\r"});
        ASSERT_EQ(back.status, ZE_OK) << describe(back);
        round_trip = read_whole(dir.file("a.zip"));
    }
    kill_tally tally;
    for (const kill_point& point : kill_points()) {
        scratch_dir dir;
        raw_write_file(dir.file("a.zip"), kill_archive());
        const auto size = static_cast<std::uintmax_t>(final_size * point.share);
        pty_session session(tolseal, {"a.zip"}, dir.path);
        const struct termios before = session.initial;
        ASSERT_TRUE(session.answer("password: ", "pw\r") && session.answer("password: ", "pw\r")) << session.text();
        const bool killed = kill_when(session.pid, [&] {
            session.wait_for("\x01", 1);  // reads the progress lines, so that they never block
            return temp_size(dir.path) >= size;
        });
        ASSERT_TRUE(session.finish()) << session.text();
        const std::string where = point.name + ": status " + std::to_string(session.status) + ", signal " +
                                  std::to_string(session.signal);
        ASSERT_TRUE(fs::exists(dir.file("a.zip"))) << where << ": the archive is missing";
        const std::string now = read_whole(dir.file("a.zip"));
        if (killed && session.signal == SIGKILL) {
            ++tally.killed;
            // A killed program cannot put the terminal back: the test does.
            tcsetattr(session.slave, TCSANOW, &before);
        } else {
            EXPECT_EQ(session.status, ZE_OK) << where;
        }
        if (now == kill_archive()) {
            ++tally.old_kept;
            continue;
        }
        ++tally.new_in_place;
        EXPECT_EQ(now.size(), final_size) << where << ": the archive is partial";
        const terminal_run decrypted = run_on_terminal(tolseal, {"-d", "a.zip"}, dir.path, {"pw\r"});
        EXPECT_EQ(decrypted.status, ZE_OK) << where << ": " << describe(decrypted);
        EXPECT_EQ(decrypted.text.find("wrong password"), std::string::npos) << where;
        EXPECT_TRUE(read_whole(dir.file("a.zip")) == round_trip) << where << ": decrypted, it is not the old archive";
    }
    RecordProperty("kills", static_cast<int>(tally.killed));
    EXPECT_GE(tally.killed, 20u);
    EXPECT_GE(tally.old_kept, 16u);
}

}  // namespace
