// What the end-to-end tests check after a run: the status, the error line, the files
// left behind, no crash and no sanitizer report; and the terminal runs of tolseal.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/run/status.h"
#include "tests/support/program_paths.h"
#include "tests/support/run_program.h"

// The message the fatal-error line prints for a status.
std::string status_text(int status);

// "<tool> error: <message> (<context>)\n": the whole line of a fatal error, its message
// spelled out.
std::string fatal(const std::string& tool, const std::string& message, const std::string& context);

// The same line without its line end, with the message of `status`.
std::string fatal_line(const std::string& tool, int status, const std::string& context);

// Whether `status` is one of the statuses the programs may end with.
bool known_status(int status);

// Whether the text holds a report of AddressSanitizer, LeakSanitizer or UBSan.
bool sanitizer_report(const std::string& text);

// The last line of `text` that begins with "<tool> error: ", or "" when there is none.
std::string last_error_line(const std::string& text, const std::string& tool);

// The whole file, read in one call (the tests read files of several megabytes).
std::string read_whole(const std::string& path);

// Every file below `directory` (relative path to contents); directories end in "/".
using file_tree = std::map<std::string, std::string>;
file_tree tree_of(const std::string& directory);

// What one program must end with: a status and, for a failure, the context of its line.
struct expected_end {
    status_code status = ZE_OK;
    std::string context;
};

// The checks every run must pass, whatever its status: it started and ended by itself,
// without a signal or a sanitizer report, with a known status.
void expect_clean_end(const run_result& result, const std::string& what);

// The status, and the last error line of `tool` in `text`: none after a success, else the
// fatal line with the expected context.
void expect_end(int status, const std::string& text, const std::string& tool, const expected_end& expected,
                const std::string& what);

// On failure nothing may have changed in `directory` and nothing may be left; after a
// success no temporary archive remains and none of the files `before` is gone.
void expect_files(const std::string& directory, const file_tree& before, int status, const std::string& what);

// 7-Zip tests the archive at `path` with `password` and finds everything in order.
void expect_7zip_tests_ok(const std::string& path, const std::string& password, const std::string& what = "");

// Eight lower-case hexadecimal digits: the form of a temporary archive's name.
bool is_temp_name(const std::string& name);

// Names of temporary archives in `directory`.
std::vector<std::string> temp_files_in(const std::string& directory);

// Copies the files of `tree` into `directory` (which exists).
void plant_tree(const std::string& directory, const file_tree& tree);

// A new folder `name` in `dir` holding the files of `tree`: its path.
std::string planted_folder(const scratch_dir& dir, const std::string& name, const file_tree& tree);

// A run on a pseudo-terminal of its own, as a user at the console would see it.
struct terminal_run {
    int status = -1;
    int signal = 0;
    bool finished = false;       // it ended by itself before the timeout
    bool prompted = true;        // every answer found its prompt
    bool mode_restored = false;  // the terminal ended in the mode it started in
    std::string text;            // what the terminal showed, line ends as LF
};

std::string describe(const terminal_run& run);

// The terminal run's clean end: by itself, without a signal or a sanitizer report, with a
// known status and the terminal in its old mode.
void expect_clean_end(const terminal_run& run, const std::string& what);

// Runs `program` with `args` on a terminal in `directory` and types each answer at the
// next "password: " prompt once the program waits for keys.
terminal_run run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                             const std::string& directory, const std::vector<std::string>& answers);

// tolseal encrypting with the test's password typed twice.
terminal_run seal_on_terminal(const std::string& directory, const std::vector<std::string>& args);

// Runs `script` with /bin/sh -c, with the words as "$0" "$@", in `directory`.
run_result run_shell(const std::string& directory, const std::string& script,
                     const std::vector<std::string>& words, const std::string& input = {});

// The archive `bytes` after tolmemo -w ran on it with `listing`, uninterrupted.
std::string rewritten_archive(const std::string& bytes, const std::string& listing);

// What tolmemo -w wrote, it leaves byte for byte: the archive a rewrite made, listed and fed
// back unchanged, comes out with the same bytes and lists the same.
void expect_listing_round_trip_keeps_bytes(const std::string& rewritten, const std::string& what);

// Raw bytes for the tests' archives: `count` stored entries whose data together reach
// about `total_bytes`, with comments, so that a run takes long enough to be hit part way.
std::string large_archive_bytes(std::size_t count, std::size_t total_bytes);
