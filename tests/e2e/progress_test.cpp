// End-to-end tests of the progress line on a terminal: shown for long work, redrawn in place
// and erased so that the lines of the run stay as they are; never when standard error is not
// a terminal, and never with -q.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/run/status.h"
#include "tests/support/program_paths.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/target_platform.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;

// "1.2 MiB of 9.8 MiB  12%", as it is drawn after a carriage return.
const std::regex progress_line(R"(\r(\d+(?:\.\d)? (?:B|KiB|MiB|GiB)) of \d+(?:\.\d)? (?:KiB|MiB|GiB)  \d+%)");

// More entries than tolseal plans ahead of the line it prints next, so that its workers
// still have work once the terminal takes output again; 40 MB in all, above the least
// amount of work that gets a line.
constexpr int entry_count = 5000;

raw_archive many_entries()
{
    raw_archive archive;
    for (int i = 0; i < entry_count; ++i) {
        const char fill = static_cast<char>('a' + i % 26);
        archive.entries.push_back(raw_stored("e" + std::to_string(i), std::string(8000, fill)));
    }
    return archive;
}

// The lines a terminal shows for `output`: a carriage return moves back to the start of the
// line, and what follows overwrites it. Blanks at the ends of lines are not seen.
std::vector<std::string> screen_lines(const std::string& output)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : output) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size()) {
                line[column] = c;
            } else {
                line += c;
            }
            ++column;
        }
    }
    for (std::string& line : lines) {
        line.erase(line.find_last_not_of(' ') + 1);
    }
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// The bytes done of every progress line drawn.
std::vector<std::string> drawn_amounts(const std::string& output)
{
    std::vector<std::string> amounts;
    for (std::sregex_iterator it(output.begin(), output.end(), progress_line), end; it != end; ++it) {
        amounts.push_back((*it)[1]);
    }
    return amounts;
}

struct stalled_run {
    std::string output;  // all the terminal got
    int status = -1;
};

// Whether the process `pid` runs `program` (a shell that has executed it keeps its pid).
bool runs_program(pid_t pid, const std::string& program)
{
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && running == fs::canonical(program, error);
}

// Runs the program on a terminal whose output is stopped (XOFF) before the program starts:
// a shell waits for a line, then runs it. Once the shell has become the program, the
// program waits at its first write while the clock runs, and when the terminal takes
// output again (XON) more than a second later, it has more than a second of work behind it
// and most of its work ahead, however long the machine took to start it.
stalled_run run_stalled(const std::string& directory, const std::string& program, const std::vector<std::string>& args,
                        const std::string& redirection = "")
{
    std::vector<std::string> words = {"-c", "read go; exec \"$0\" \"$@\"" + redirection, program};
    words.insert(words.end(), args.begin(), args.end());
    pty_session session("/bin/sh", words, directory);
    session.type("\x13go\r");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!runs_program(session.pid, program) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(runs_program(session.pid, program)) << "the shell did not start " << program;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    session.type("\x11");
    stalled_run run;
    EXPECT_TRUE(session.finish()) << session.output;
    run.output = session.output;
    run.status = session.status;
    return run;
}

std::vector<std::string> seal_lines()
{
    std::vector<std::string> lines = {"go"};
    for (int i = 0; i < entry_count; ++i) {
        lines.push_back("encrypting: e" + std::to_string(i));
    }
    return lines;
}

class Progress : public testing::Test {
protected:
    void SetUp() override
    {
        if (windows_programs()) {
            GTEST_SKIP() << "the Windows console of Wine does not stop its output for XOFF";
        }
        raw_write(many_entries(), dir.file("a.zip"));
        raw_write_file(dir.file("pw.txt"), "secret\n");
    }

    scratch_dir dir;
};

// One thread, and all cores: the line is drawn with the bytes that the workers have done,
// and when the run is over the terminal shows the entry lines and nothing else.
TEST_F(Progress, TolsealShowsTheLineAndErasesIt)
{
    for (const bool one_thread : {true, false}) {
        raw_write(many_entries(), dir.file("a.zip"));
        if (one_thread) {
            setenv("TOLSEAL_THREADS", "1", 1);
        }
        const stalled_run run =
            run_stalled(dir.path, one_thread ? tolseal_threads : tolseal, {"--password-file", "pw.txt", "a.zip"});
        unsetenv("TOLSEAL_THREADS");
        const char* what = one_thread ? "one thread" : "all cores";
        EXPECT_EQ(run.status, ZE_OK) << what;
        const std::vector<std::string> amounts = drawn_amounts(run.output);
        ASSERT_FALSE(amounts.empty()) << what << ": no progress line drawn";
        EXPECT_NE(amounts.back(), "0 B") << what << ": the bytes done are not counted";
        EXPECT_TRUE(screen_lines(run.output) == seal_lines()) << what << ": the terminal shows other lines";
    }
}

TEST_F(Progress, TolcutShowsTheLineAndErasesIt)
{
    const stalled_run run = run_stalled(dir.path, tolcut, {"-n", "16M", "a.zip"});
    EXPECT_EQ(run.status, ZE_OK);
    EXPECT_FALSE(drawn_amounts(run.output).empty()) << "no progress line drawn";
    EXPECT_EQ(screen_lines(run.output), (std::vector<std::string>{"go", "3 zip files will be made (100% efficiency)",
                                                                  "creating: a1.zip", "creating: a2.zip",
                                                                  "creating: a3.zip"}));
}

// A small archive gets no line, however long its run takes.
TEST_F(Progress, NeverForSmallWork)
{
    raw_archive small = many_entries();
    small.entries.resize(entry_count / 2);
    raw_write(small, dir.file("small.zip"));
    const stalled_run run = run_stalled(dir.path, tolseal, {"--password-file", "pw.txt", "small.zip"});
    EXPECT_EQ(run.status, ZE_OK);
    EXPECT_TRUE(drawn_amounts(run.output).empty()) << "a progress line for 20 MB";
}

// The same long runs without a terminal on standard error, or with -q, draw nothing.
TEST_F(Progress, NeverWithoutATerminalOrWithQuiet)
{
    const stalled_run to_file = run_stalled(dir.path, tolseal, {"--password-file", "pw.txt", "a.zip"}, " 2>err.txt");
    EXPECT_EQ(to_file.status, ZE_OK);
    EXPECT_EQ(to_file.output.find(" of "), std::string::npos);
    EXPECT_EQ(raw_read_file(dir.file("err.txt")), "");

    const stalled_run quiet = run_stalled(dir.path, tolcut, {"-q", "-n", "16M", "a.zip"});
    EXPECT_EQ(quiet.status, ZE_OK);
    EXPECT_TRUE(drawn_amounts(quiet.output).empty()) << "a progress line with -q";
}

}  // namespace
